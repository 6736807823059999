// FansPage, the "Fans" page: every fan output of the machine as the hardware service reports it
// (a FansModel in a tree view), and for the selected fan an editor of its control: the curve
// (CurveEditor) over the temperatures chosen from the machine's readings, its hysteresis, a
// fixed duty, or the firmware's own control; Apply sends it to the service and Revert takes
// back what the service holds. The service checks every change: its refusal shows next to the
// field it is about, and the fan's control stays as it was until a change is taken. Calibrate
// runs the service's calibration with its progress; Cancel ends it and gives the fan back. The
// profile in force is switched from the page (and from the tray's menu, SwitchProfile).
//
// Every request goes to the service on the sensor worker; the GUI thread never waits for one.
// The list is asked for once a pass of the machine feed. A user outside the service's change
// group sees everything, read-only, and is told how to join; without a service the page says
// how to start it.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fanclient.h"
#include "fansmodel.h"
#include "machinefeed.h"
#include "monitorstate.h"
#include "ui.h"

class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QTreeView;

namespace monitor {

class CurveEditor;

// The line a user outside the change group reads, and the one without a service.
std::string ReadOnlyText(const std::string& changeGroup);
inline constexpr char kNoServiceText[] =
    "The hardware service mbsensed is not running, and fan control runs in it. Start it with: "
    "sudo systemctl enable --now mbsensed";

// An estimate, in percent, of how far a calibration is from the service's progress text; nothing
// when the text is no running calibration's.
std::optional<int> CalibrationProgress(const std::string& text);

class FansPage : public ui::PropertyPage {
 public:
  // `socket`: the service's; empty, FanServiceSocket().
  FansPage(MonitorState& state, MachineFeed& feed, std::string socket = {});
  ~FansPage() override;

  // Asks the service for the list now (also before the tab is first shown).
  void Refresh();
  // Switches the profile in force (the tray's menu does this); the outcome shows on the page.
  void SwitchProfile(const std::string& name);
  // The profiles of the last list, for the tray's menu.
  const std::vector<std::string>& Profiles() const { return m_list ? m_list->profiles : kNoProfiles; }
  // Runs with the profiles and the one in force whenever they change.
  void SetProfilesListener(std::function<void(const std::vector<std::string>&, const std::string&)> listener);

  // What the page shows, for tests; they exist while the page's window does.
  FansModel* Model() const;
  QTreeView* View() const;
  CurveEditor* Editor() const;
  QLabel* Status() const;
  // The output being edited; empty when none.
  const std::string& Editing() const { return m_editing; }
  bool Dirty() const { return m_dirty; }
  const std::optional<fans::wire::ListDocument>& LastList() const { return m_list; }
  // Requests sent and not yet answered.
  int Pending() const { return m_pending; }

 protected:
  bool OnInitDialog() override;

 private:
  void BuildWidgets();
  void OnSample(const MachineFeed::SamplePtr& sample);
  void Ask(fans::wire::Request request, std::function<void(const FanReply&)> done);
  void ApplyList(const FanListReply& reply);
  void ShowState();
  void LoadEditor(bool keepEdits);
  void FillSources(const std::vector<std::string>& chosen);
  std::vector<std::string> ChosenSources() const;
  void OnSelection();
  void OnEdited();
  void ApplyEdits();
  void OnRevert();
  void OnCalibrate();
  void OnCancelCalibration();
  void ShowRefusal(const std::string& text);
  void ClearMessages();
  const fans::FanStatus* Current() const;
  void UpdateEnabled();

  static const std::vector<std::string> kNoProfiles;

  MachineFeed& m_feed;
  std::string m_socket;
  int m_feedHandle = 0;
  std::shared_ptr<FansPage*> m_self;  // what a request in flight finds the page by
  bool m_listing = false;
  int m_pending = 0;
  std::optional<FanReply> m_problem;  // the last list's failure, if it failed
  std::optional<fans::wire::ListDocument> m_list;
  MachineFeed::SamplePtr m_sample;
  std::string m_editing;
  bool m_dirty = false;
  bool m_loading = false;  // filling the editor: its signals are not the user's edits
  std::vector<std::string> m_lastProfiles;
  std::string m_lastProfile;
  std::function<void(const std::vector<std::string>&, const std::string&)> m_profilesListener;

  // Owned by the page's window.
  QPointer<FansModel> m_model;
  QPointer<QTreeView> m_view;
  QPointer<QLabel> m_status;
  QPointer<QComboBox> m_profile;
  QPointer<QLabel> m_profileMessage;
  QPointer<QGroupBox> m_editorBox;
  QPointer<CurveEditor> m_editor;
  QPointer<QLabel> m_pointsMessage;
  QPointer<QRadioButton> m_modeCurve, m_modeFixed, m_modeFirmware;
  QPointer<QButtonGroup> m_modes;
  QPointer<QListWidget> m_sources;
  QPointer<QLabel> m_sensorMessage;
  QPointer<QDoubleSpinBox> m_hysteresis;
  QPointer<QLabel> m_hysteresisMessage;
  QPointer<QLabel> m_limits;
  QPointer<QSlider> m_fixed;
  QPointer<QLabel> m_fixedValue;
  QPointer<QPushButton> m_apply, m_revert, m_calibrate, m_cancelCalibration;
  QPointer<QProgressBar> m_progress;
  QPointer<QLabel> m_calibrationText;
  QPointer<QLabel> m_applyMessage;
};

// The tray menu's "Fan profile" entries: the page's profiles, kept up to date, each switching.
inline constexpr char kTrayFanProfiles[] = "Fan &profile";
void AddFanProfilesToTray(ui::TrayIcon& icon, FansPage& page);

}  // namespace monitor
