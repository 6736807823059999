// Property pages: the default activation, leave and apply, and change reports to the sheet.
#include "propertypage.h"

#include "core_p.h"
#include "propertysheet.h"
#include "resources.h"

namespace ui {

PropertyPage::~PropertyPage() {
  if (m_sheet) m_sheet->RemovePage(*this);
}

std::string PropertyPage::Caption() const {
  std::shared_ptr<const detail::OwnedTemplate> dialogTemplate =
      detail::TemplateResource(TemplateId());
  return dialogTemplate ? dialogTemplate->caption : std::string();
}

void PropertyPage::SetModified(bool changed) {
  m_modified = changed;
  if (m_sheet) m_sheet->PageModifiedChanged();
}

void PropertyPage::SetDefID(int id) {
  if (GetDlgItem(id).IsValid() || !m_sheet) {
    DialogWindow::SetDefID(id);
    return;
  }
  // The id answers the question a page asks of its dialog manager; the buttons are the sheet's.
  detail::Access::Core(*this).defId = id;
  m_sheet->SetDefID(id);
}

void PropertyPage::OnSetActive() {
  if (m_firstActivation) {
    m_firstActivation = false;
    return;
  }
  UpdateData(false);
}

bool PropertyPage::OnKillActive() { return UpdateData(true); }

bool PropertyPage::OnApply() { return true; }

}  // namespace ui
