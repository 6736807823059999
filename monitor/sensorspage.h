// SensorsPage, the "Sensors" page: every chip of the machine with every reading it has (the
// board's chip through the sensor library, with the readings the hardware page has no rows for,
// and every chip of the kernel's hwmon class through libsensors), as the machine's Samples give
// them. Plain Qt model/view: a SensorsModel under a sort-and-filter proxy in a SensorsView, a
// filter box, the temperature unit, a context menu (chart, add to a chart, mute, copy); Enter or
// a double-click opens a reading's chart, a window of its own. The page fills the space the
// sheet gives it. When no source has a reading the page says why and what to do instead.
//
// The page presents what the Sample and the History say; it keeps no figures of its own.
#pragma once

#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chartwindow.h"
#include "reading_history.h"
#include "machinefeed.h"
#include "monitorstate.h"
#include "machine_sample.h"
#include "sensorpreferences.h"
#include "sensorsmodel.h"
#include "ui.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;

namespace monitor {

class SensorsView;

class SensorsPage : public ui::PropertyPage {
 public:
  // Every pass of `feed` from now on makes the readings' history, also before the tab is
  // first shown. `preferences`: the mute list and the temperature unit; nullptr, the user's.
  SensorsPage(MonitorState& state, MachineFeed& feed, SensorPreferences* preferences = nullptr);
  ~SensorsPage() override;

  // What the page shows, for the charts and for tests. The view and its models exist while the
  // page's window does.
  SensorsModel* Model() const;
  SensorsFilterModel* Proxy() const;
  SensorsView* View() const;
  QLineEdit* FilterBox() const;
  QComboBox* UnitBox() const;
  QLabel* Hint() const;
  QLabel* Reason() const;
  const readings::History& History() const { return *m_history; }
  // The charts open now, oldest first.
  std::vector<ChartWindow*> Charts() const;

  // The view's index of a reading (column 0), invalid when it is not shown.
  QModelIndex ViewIndexOf(const readings::ReadingKey& key, int column = 0) const;
  // The readings of the rows selected, in the view's order.
  std::vector<readings::ReadingKey> SelectedReadings() const;

  // What the context menu and activation do.
  ChartWindow* OpenChart(const std::vector<readings::ReadingKey>& keys);
  // Adds the readings to `chart`, or, for those of another unit, to a new chart of their own.
  void AddToChart(ChartWindow* chart, const std::vector<readings::ReadingKey>& keys);
  void SetMuted(const std::vector<readings::ReadingKey>& keys, bool muted);
  // The rows selected as tab-separated lines (chip, sensor, current, lowest, highest, limits),
  // also put on the clipboard.
  QString CopySelection();
  // The context menu of the rows selected, as a right click makes it (not shown).
  std::unique_ptr<QMenu> MakeContextMenu();

 protected:
  bool OnInitDialog() override;

 private:
  void OnSample(const MachineFeed::SamplePtr& sample);
  void Show(const readings::Sample& sample);
  void BuildWidgets();
  void FitColumns();
  void OnActivated(const QModelIndex& index);
  void PreferencesChanged();
  const readings::SampleReading* Find(const readings::ReadingKey& key) const;

  MachineFeed& m_feed;
  SensorPreferences& m_preferences;
  int m_feedHandle = 0, m_preferencesHandle = 0;
  std::shared_ptr<readings::History> m_history;
  std::optional<readings::Clock::time_point> m_start;  // the first pass's time
  MachineFeed::SamplePtr m_last;
  const readings::Sample* m_applied = nullptr;  // the pass the model shows (m_last's, once shown)
  std::vector<QPointer<ChartWindow>> m_charts;
  std::set<std::string> m_collapsed;  // chips the user folded away
  bool m_shownRows = false;
  // Owned by the page's window.
  QPointer<SensorsModel> m_model;
  QPointer<SensorsFilterModel> m_proxy;
  QPointer<SensorsView> m_view;
  QPointer<QLineEdit> m_filter;
  QPointer<QComboBox> m_unit;
  QPointer<QLabel> m_hint;
  QPointer<QLabel> m_reason;
};

}  // namespace monitor
