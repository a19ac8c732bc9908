/*
 * Builds a dialog from a DialogView, runs it modally and returns the user's choices as indices.
 * Button ids are label positions, so entry g of the result is the position chosen in
 * view.groups[g]. Cancel or the close box gives nullopt instead.
 */
#include "ui/qt/qt_dialog_presenter.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ui::qt {

namespace {

QString qs(const std::u16string& s) { return QString::fromStdU16String(s); }

// A button's text treats '&' as a mnemonic marker; the host's labels are literal.
QString literalButtonText(const std::u16string& s) {
  // "Find & Change" becomes "Find && Change", which Qt draws with a single ampersand.
  return qs(s).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

std::optional<std::vector<int>> QtDialogPresenter::present(const host::DialogView& view) {
  QDialog dialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  dialog.setObjectName(QStringLiteral("HostDialog"));
  dialog.setWindowTitle(qs(view.title));
  dialog.setWindowModality(Qt::ApplicationModal);

  auto* outer = new QVBoxLayout(&dialog);
  auto* row = new QHBoxLayout;
  outer->addLayout(row);

  auto* labels = new QVBoxLayout;
  for (const auto& text : view.staticLabels) {
    auto* label = new QLabel(&dialog);
    label->setTextFormat(Qt::PlainText);
    label->setText(qs(text));
    labels->addWidget(label);
  }
  labels->addStretch();
  row->addLayout(labels);

  std::vector<QButtonGroup*> groups;
  auto* buttons = new QVBoxLayout;
  for (std::size_t g = 0; g < view.groups.size(); ++g) {
    const auto& group = view.groups[g];
    // The radio buttons share one parent, so Qt would otherwise make them exclusive as a single
    // set; a QButtonGroup for each group keeps the choices independent.
    auto* box = new QButtonGroup(&dialog);
    box->setExclusive(true);
    for (std::size_t i = 0; i < group.buttons.size(); ++i) {
      auto* radio = new QRadioButton(literalButtonText(group.buttons[i]), &dialog);
      radio->setObjectName(QStringLiteral("Radio%1_%2").arg(g).arg(i));
      // The explicit id is what checkedId() returns below; without it Qt assigns negative ids.
      box->addButton(radio, static_cast<int>(i));
      buttons->addWidget(radio);
      // A checked value matching no index, such as -1, preselects nothing; if the user then picks
      // nothing, the group's entry is -1.
      if (static_cast<int>(i) == group.checked) radio->setChecked(true);
    }
    if (g + 1 < view.groups.size()) buttons->addSpacing(8);
    groups.push_back(box);
  }
  buttons->addStretch();
  row->addLayout(buttons);

  auto* okCancel = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(okCancel, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(okCancel, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  outer->addWidget(okCancel);

  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  std::vector<int> chosen;
  for (auto* box : groups) chosen.push_back(box->checkedId());
  return chosen;
}

}  // namespace ui::qt
