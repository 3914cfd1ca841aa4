#include "Form1.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <algorithm>

#include "Application.h"
#include "CodePage.h"
#include "FrameInterval.h"
#include "Glyphs.h"
#include "SystemColours.h"

namespace {

const QColor kSkyBlue(166, 202, 240);

constexpr int kPortListItemHeight = 13;

// "MS Sans Serif", or the nearest sans font where it is missing: Liberation Sans and Arimo have
// Arial's widths, which come close to its own.
QFont PanelFont(int PixelSize, bool Bold) {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                    QStringLiteral("Arial")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(PixelSize);
  font.setBold(Bold);
  return font;
}

QColor QColorOf(TRgb Colour) {
  return {Colour.Red, Colour.Green, Colour.Blue};
}

QColor SystemQColor(int Index) {
  return QColorOf(SystemColour(Index));
}

void SetBackground(QWidget& Widget, const QColor& Color) {
  QPalette palette = Widget.palette();
  palette.setColor(QPalette::Window, Color);
  Widget.setPalette(palette);
}

class TFixedItemHeight : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    return {QStyledItemDelegate::sizeHint(Option, Index).width(), kPortListItemHeight};
  }
};

}  // namespace

TForm1::TForm1(TPortDiscovery Discovery, QWidget* Parent)
    : QWidget(Parent),
      Panel(*this, Discovery),
      FPortWatch(Discovery.WatchedDirectories),
      FRefreshCoalescer([this] { Panel.RunHandler([this] { Panel.PortsMayHaveChanged(); }); },
                        [this](TRefreshCoalescer::TClock::duration Wait) {
                          FRefreshDue.start(std::chrono::ceil<std::chrono::milliseconds>(Wait));
                        }) {
  setupUi(this);
  // Single fixed border with a system menu and a minimise button only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  SetUpAppearance();
  SetUpAccessibility();
  OnClick(SpeedButton1, &TFrontPanel::btnOpenClick);
  OnClick(SpeedButton2, &TFrontPanel::btnCloseClick);
  FNextFrame.setSingleShot(true);
  FNextFrame.setTimerType(Qt::PreciseTimer);
  connect(&FNextFrame, &QTimer::timeout, this, [this] {
    QEvent request(QEvent::UpdateRequest);
    event(&request);
  });
  // Watched before the first listing, so that no change after it is missed.
  if (FPortWatch.Descriptor() >= 0) {
    FPortWatchNotifier =
        std::make_unique<QSocketNotifier>(FPortWatch.Descriptor(), QSocketNotifier::Read);
    connect(FPortWatchNotifier.get(), &QSocketNotifier::activated, this, [this] {
      if (FPortWatch.TakeChanges()) {
        FRefreshCoalescer.Changed(TRefreshCoalescer::TClock::now());
      }
    });
  }
  FRefreshDue.setSingleShot(true);
  connect(&FRefreshDue, &QTimer::timeout, this,
          [this] { FRefreshCoalescer.Due(TRefreshCoalescer::TClock::now()); });
  AddPortListMenu();
  // The hint is the list's placeholder, which is no entry; drawn by PaintNoPortHint.
  cbPorts->setPlaceholderText(QString::fromUtf8(kNoPortHint));
  cbPorts->installEventFilter(this);
  ShowPortListTip();
  Panel.FormCreate();
}

TForm1::~TForm1() {
  Panel.FormDestroy();
}

void TForm1::SetUpAppearance() {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, SystemQColor(SystemColourIndex::GradientActiveCaption));
  palette.setColor(QPalette::WindowText, SystemQColor(SystemColourIndex::WindowText));
  setPalette(palette);
  setFont(PanelFont(11, false));

  SetBackground(*lblDisplay, SystemQColor(SystemColourIndex::ButtonHighlight));
  lblDisplay->setFont(PanelFont(32, true));
  // No automatic sizing. Fixed, a new caption does not ask the window to lay it out again,
  // which would wake the event loop once more for every received chunk.
  lblDisplay->setFixedSize(lblDisplay->size());
  SetBackground(*GroupBox1, kSkyBlue);
  SetBackground(*GroupBox2, kSkyBlue);
  shPortOpen->SetFillColor(QColorOf(kLampOff));
  shError->SetFillColor(QColorOf(kLampOff));
  // Static texts size themselves to their caption; where the font in use is wider than the
  // one the stored sizes were taken in, they grow rather than cut the caption off.
  for (QLabel* text : {StaticText6, StaticText11, StaticText1, StaticText2, StaticText3,
                       StaticText4, StaticText5, StaticText7}) {
    text->resize(std::max(text->width(), text->sizeHint().width()), text->height());
  }
  SpeedButton1->setIcon(GlyphIcon(kOpenDoorStrip));
  SpeedButton2->setIcon(GlyphIcon(kShutDoorStrip));
  cbPorts->setItemDelegate(new TFixedItemHeight(cbPorts));
}

// The display's accessible name is its caption, which the label keeps current and announces.
// Each lamp reads its state and the caption beside it is its label, so a screen reader reads
// the caption once, with the lamp.
void TForm1::SetUpAccessibility() {
  lblDisplay->setAccessibleDescription(QStringLiteral("Counter reading"));
  // Qt on Linux names a combo box only through its label (elsewhere it takes the label's text),
  // and the list has no caption on screen, so it gets one that is never shown.
  auto* portsCaption = new QLabel(QStringLiteral("Port"), this);
  portsCaption->setObjectName(QStringLiteral("lblPorts"));
  portsCaption->setBuddy(cbPorts);
  portsCaption->hide();
  StaticText6->setBuddy(shPortOpen);
  shPortOpen->SetLitColor(QColorOf(kPortOpenLamp));
  shPortOpen->setAccessibleDescription(QStringLiteral("On while the port is open"));
  StaticText11->setBuddy(shError);
  shError->SetLitColor(QColorOf(kErrorLamp));
  shError->setAccessibleDescription(QStringLiteral("On after a line error, until Close Port"));
}

void TForm1::OnClick(QAbstractButton* Button, void (TFrontPanel::*Handler)()) {
  connect(Button, &QAbstractButton::clicked, this,
          [this, Handler] { Panel.RunHandler([this, Handler] { (Panel.*Handler)(); }); });
}

void TForm1::showEvent(QShowEvent* Event) {
  // Centred whenever the program shows it; a restore from minimised is not such a show.
  if (!Event->spontaneous()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen()->geometry().center());
    move(frame.topLeft());
  }
  QWidget::showEvent(Event);
}

bool TForm1::event(QEvent* Event) {
  // Every repaint of the window's controls comes through here as one update request.
  if (Event->type() == QEvent::UpdateRequest && !PaintNow()) {
    return true;
  }
  // A key press reaches the window itself only while no child control has the focus. All of
  // them are the window's, Tab included, so Tab does not move the focus from here either.
  if (Event->type() == QEvent::KeyPress && (focusWidget() == nullptr || focusWidget() == this)) {
    const auto& keyEvent = static_cast<const QKeyEvent&>(*Event);
    Panel.RunHandler([this, &keyEvent] { WindowKeyPress(keyEvent); });
    return true;
  }
  return QWidget::event(Event);
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == cbPorts && Event->type() == QEvent::Paint && cbPorts->count() == 0) {
    PaintNoPortHint();
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

void TForm1::PaintNoPortHint() {
  QStylePainter painter(cbPorts);
  QStyleOptionComboBox option;
  option.initFrom(cbPorts);
  option.state &= ~QStyle::State_HasFocus;
  option.subControls = QStyle::SC_All;
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, cbPorts);
  QFont font = cbPorts->font();
  font.setPixelSize(
      NoPortHintHeight(font.pixelSize(), field.width(),
                       QFontMetrics(font).horizontalAdvance(cbPorts->placeholderText())));
  painter.setFont(font);
  painter.setPen(SystemQColor(SystemColourIndex::GrayText));
  painter.drawText(field, Qt::AlignLeft | Qt::AlignVCenter, cbPorts->placeholderText());
}

bool TForm1::PaintNow() {
  if (FFramePacer.MayPaint(TFramePacer::TClock::now(), FrameInterval())) {
    FNextFrame.stop();
    return true;
  }
  // Held from the first refused request: a later one must not put the paint off further.
  if (!FNextFrame.isActive()) {
    // Rounded up: a timer that fired a little early would only be held once more.
    FNextFrame.start(
        std::chrono::ceil<std::chrono::milliseconds>(TFramePacer::HoldTime(FrameInterval())));
  }
  return false;
}

std::chrono::nanoseconds TForm1::FrameInterval() const {
  return FrameIntervalOf(screen());
}

// For the impatient, or a change no watch sees: the list at once, by the same rule.
void TForm1::AddPortListMenu() {
  auto* menu = new QMenu(cbPorts);
  connect(menu->addAction(QStringLiteral("Refresh ports")), &QAction::triggered, this,
          [this] { FRefreshCoalescer.Due(TRefreshCoalescer::TClock::now()); });
  cbPorts->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(cbPorts, &QWidget::customContextMenuRequested, menu,
          [this, menu](const QPoint& At) { menu->popup(cbPorts->mapToGlobal(At)); });
}

void TForm1::ShowPortListTip() {
  cbPorts->setToolTip(
      cbPorts->count() > 0
          ? QString()
          : QString::fromUtf8(kNoPortAdvice) +
                QStringLiteral("\nSerial ports belong to the group dialout: join it with "
                               "\"sudo adduser $USER dialout\", then log out and in again."));
}

void TForm1::WindowKeyPress(const QKeyEvent& Event) {
  // Keys that type nothing on the system the panel was designed on: Delete, Alt chords, which
  // are system keys there, and Meta (Windows key) chords, which the shell takes. AltGr comes as
  // a group switch or as Ctrl+Alt and types.
  const Qt::KeyboardModifiers modifiers = Event.modifiers();
  if (Event.key() == Qt::Key_Delete || (modifiers & Qt::MetaModifier) ||
      ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier))) {
    return;
  }
  // Enter and Return come as a carriage return.
  for (const char32_t character : Event.text().toUcs4()) {
    // A character with no byte in the code page cannot be sent, so it is dropped.
    if (const std::optional<uint8_t> byte = ByteOfCharacter(character)) {
      Panel.KeyPress(static_cast<char>(*byte));
    }
  }
}

void TForm1::AddPort(const TByteString& Name, const std::string& Description) {
  // What the system tells of the device (which of two adapters is the counter) is the entry's
  // tooltip and its description for screen readers.
  cbPorts->addItem(QString::fromStdString(Utf8OfSystemText(Name)), QByteArray::fromStdString(Name));
  // The dropped list is as wide as its longest entry, so that a long name (a counter at a remote
  // station) shows as typed, not cut in its middle.
  QAbstractItemView* list = cbPorts->view();
  list->setMinimumWidth(
      std::max(list->minimumWidth(), list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                                         list->verticalScrollBar()->sizeHint().width()));
  // The device writes that text itself: Qt would render a tooltip that looks like markup, so the
  // tooltip is always markup, with the text escaped in it. A screen reader takes plain text.
  if (!Description.empty()) {
    const int item = cbPorts->count() - 1;
    const QString description = QString::fromStdString(Description);
    cbPorts->setItemData(item, Qt::convertFromPlainText(description), Qt::ToolTipRole);
    cbPorts->setItemData(item, description, Qt::AccessibleDescriptionRole);
  }
  ShowPortListTip();
}

void TForm1::ClearPorts() {
  cbPorts->clear();
  cbPorts->view()->setMinimumWidth(0);
  ShowPortListTip();
}

int TForm1::PortCount() const {
  return cbPorts->count();
}

void TForm1::SelectPort(int Index) {
  cbPorts->setCurrentIndex(Index);
}

TByteString TForm1::SelectedPort() const {
  return cbPorts->currentData().toByteArray().toStdString();
}

void TForm1::EnablePortList(bool Enabled) {
  cbPorts->setEnabled(Enabled);
}

void TForm1::SetLampColour(TLamp Lamp, TRgb Colour) {
  (Lamp == TLamp::PortOpen ? shPortOpen : shError)->SetFillColor(QColorOf(Colour));
}

void TForm1::SetDisplayCaption(const TByteString& Caption) {
  lblDisplay->setText(QString::fromStdU16String(TextOfBytes(Caption)));
}

void TForm1::ShowPermissionBox(const std::string& Text) {
  QMessageBox box(QMessageBox::Information, TApplication::Title(), QString::fromStdString(Text),
                  QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TForm1::ShowErrorBox(const std::string& Text) {
  TApplication::ShowErrorBox(Text);
}

void TForm1::RunLater(std::function<void()> Call) {
  QMetaObject::invokeMethod(this, std::move(Call), Qt::QueuedConnection);
}
