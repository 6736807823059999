#include "fansmodel.h"

#include <QApplication>
#include <QStyle>

#include <cmath>

namespace monitor {
namespace {

QString Percent(const std::optional<double>& v) {
  return v ? QStringLiteral("%1 %").arg(std::lround(*v)) : QStringLiteral("-");
}

bool Controlled(const fans::FanStatus& s) {
  return s.phase == fans::Phase::Controlled || s.phase == fans::Phase::Claimed;
}

}  // namespace

FanMode ModeOf(const fans::FanStatus& s) {
  if (Controlled(s) && (s.failsafe || s.stalled)) return FanMode::FailSafe;
  if (!Controlled(s) || s.control == "firmware") return FanMode::Firmware;
  if (!s.control.empty() && s.control.back() == '%') return FanMode::Fixed;
  return FanMode::Curve;
}

const char* FanModeName(FanMode mode) {
  switch (mode) {
    case FanMode::Firmware: return "firmware";
    case FanMode::Fixed: return "fixed";
    case FanMode::Curve: return "curve";
    case FanMode::FailSafe: return "fail-safe";
  }
  return "firmware";
}

std::string AlarmOf(const fans::FanStatus& s) {
  if (s.stalled) return "STALLED";
  if (s.failsafe) return "FAIL-SAFE";
  return {};
}

FansModel::FansModel(QObject* parent) : QAbstractTableModel(parent) {}

int FansModel::RowOf(const std::string& output) const {
  for (size_t i = 0; i < m_list.outputs.size(); ++i)
    if (m_list.outputs[i].output == output) return static_cast<int>(i);
  return -1;
}

void FansModel::Apply(const fans::wire::ListDocument& list) {
  bool sameRows = list.outputs.size() == m_list.outputs.size();
  for (size_t i = 0; sameRows && i < list.outputs.size(); ++i)
    sameRows = list.outputs[i].output == m_list.outputs[i].output;
  if (!sameRows) {
    beginResetModel();
    m_list = list;
    endResetModel();
    return;
  }
  const fans::wire::ListDocument old = std::move(m_list);
  m_list = list;
  for (int row = 0; row < rowCount(); ++row) {
    int first = -1, last = -1;
    for (int column = 0; column < ColumnCount; ++column) {
      const bool alarmChanged = AlarmOf(old.outputs[row]) != AlarmOf(m_list.outputs[row]);
      if (Text(old.outputs[row], column) == Text(m_list.outputs[row], column) && !(column == Fan && alarmChanged))
        continue;
      if (first < 0) first = column;
      last = column;
    }
    if (first >= 0) emit dataChanged(index(row, first), index(row, last));
  }
}

void FansModel::Clear() {
  if (m_list.outputs.empty()) return;
  beginResetModel();
  m_list = {};
  endResetModel();
}

int FansModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_list.outputs.size());
}

int FansModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString FansModel::Text(const fans::FanStatus& s, int column) const {
  switch (column) {
    case Fan:
      return s.fan.empty() ? QString::fromStdString(s.output)
                           : QStringLiteral("%1 (%2)").arg(QString::fromStdString(s.fan), QString::fromStdString(s.output));
    case Mode: return QString::fromLatin1(FanModeName(ModeOf(s)));
    case Duty: return Percent(s.duty);
    case Target: return Percent(s.target);
    case Rpm: return s.rpm ? QStringLiteral("%1 RPM").arg(*s.rpm) : QStringLiteral("-");
    case Temperature:
      if (s.sensor.empty()) return QStringLiteral("-");
      return s.celsius ? QStringLiteral("%1 \u00B0C  %2").arg(*s.celsius, 0, 'f', 1).arg(QString::fromStdString(s.sensor))
                       : QString::fromStdString(s.sensor);
    case Control: {
      QString control = QString::fromStdString(s.control.rfind('~', 0) == 0 ? "edited curve" : s.control);
      if (!m_list.profile.empty() && !s.fan.empty())
        control += QStringLiteral("  (profile %1)").arg(QString::fromStdString(m_list.profile));
      return control;
    }
    case Alarm: return QString::fromStdString(AlarmOf(s));
  }
  return {};
}

QVariant FansModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const fans::FanStatus& s = m_list.outputs[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return Text(s, index.column());
    case Qt::DecorationRole:
      if (index.column() == Fan && !AlarmOf(s).empty())
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
      return {};
    case Qt::ToolTipRole: {
      std::string tip;
      if (s.stalled) tip = "The fan stalled: 0 RPM although driven above its start duty; it runs at full duty.";
      else if (s.failsafe) tip = "At its fail-safe duty: " + s.failsafeReason;
      if (!s.error.empty()) tip += (tip.empty() ? "" : "\n") + s.error;
      if (!s.calibration.empty()) tip += (tip.empty() ? "" : "\n") + ("Calibration: " + s.calibration);
      return tip.empty() ? QVariant() : QString::fromStdString(tip);
    }
    case Qt::TextAlignmentRole:
      if (index.column() == Duty || index.column() == Target || index.column() == Rpm)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case Qt::ForegroundRole:
      if (index.column() == Alarm) return QColor(Qt::red);
      return {};
    case kOutputRole: return QString::fromStdString(s.output);
    case kAlarmRole: return !AlarmOf(s).empty();
  }
  return {};
}

QVariant FansModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kHeaders[ColumnCount] = {"Fan", "Mode", "Duty", "Target", "Speed", "Temperature", "Control", "Alarm"};
  return section >= 0 && section < ColumnCount ? QString::fromLatin1(kHeaders[section]) : QVariant();
}

}  // namespace monitor
