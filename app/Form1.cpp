#include "Form1.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <algorithm>

#include "Application.h"
#include "CodePage.h"
#include "Glyphs.h"
#include "SystemColours.h"

namespace {

const QColor kSkyBlue(166, 202, 240);
const QColor kLampOff(128, 128, 128);
const QColor kPortOpenLamp(255, 255, 0);
const QColor kErrorLamp(255, 0, 0);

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

QColor SystemQColor(int Index) {
  const TRgb colour = SystemColour(Index);
  return {colour.Red, colour.Green, colour.Blue};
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

// The items of the port list as ListComPorts fills them. Each keeps its name's bytes, so the
// port opened is exactly the name listed; what the system tells of the device (which of two
// adapters is the counter) is its tooltip and its description for screen readers.
class TPortListItems : public TStrings {
 public:
  explicit TPortListItems(QComboBox& PortList) : FPortList(PortList) {}
  void Add(const TByteString& S) override { AddDescribed(S, {}); }
  void AddDescribed(const TByteString& S, const std::string& Description) override {
    FPortList.addItem(QString::fromStdU16String(TextOfBytes(S)), QByteArray::fromStdString(S));
    if (!Description.empty()) {
      const int item = FPortList.count() - 1;
      FPortList.setItemData(item, QString::fromStdString(Description), Qt::ToolTipRole);
      FPortList.setItemData(item, QString::fromStdString(Description),
                            Qt::AccessibleDescriptionRole);
    }
  }

 private:
  QComboBox& FPortList;
};

}  // namespace

TForm1::TForm1(TPortDiscovery Discovery, QWidget* Parent)
    : QWidget(Parent),
      FPortDiscovery(std::move(Discovery)),
      FReadingDisplay([this](const TByteString& Caption) {
        lblDisplay->setText(QString::fromStdU16String(TextOfBytes(Caption)));
      }) {
  setupUi(this);
  // Single fixed border with a system menu and a minimise button only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  SetUpAppearance();
  SetUpAccessibility();
  SetUpComPort1();
  OnClick(SpeedButton1, &TForm1::btnOpenClick);
  OnClick(SpeedButton2, &TForm1::btnCloseClick);
  FNextFrame.setSingleShot(true);
  FNextFrame.setTimerType(Qt::PreciseTimer);
  connect(&FNextFrame, &QTimer::timeout, this, [this] {
    QEvent request(QEvent::UpdateRequest);
    event(&request);
  });
  FormCreate();
}

TForm1::~TForm1() {
  FormDestroy();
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
  shPortOpen->SetFillColor(kLampOff);
  shError->SetFillColor(kLampOff);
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
  shPortOpen->SetLitColor(kPortOpenLamp);
  shPortOpen->setAccessibleDescription(QStringLiteral("On while the port is open"));
  StaticText11->setBuddy(shError);
  shError->SetLitColor(kErrorLamp);
  shError->setAccessibleDescription(QStringLiteral("On after a line error, until Close Port"));
}

void TForm1::SetUpComPort1() {
  ComPort1 = std::make_unique<TComPort>();
  ComPort1->SetPort("COM1");
  ComPort1->SetBaud(9600);
  ComPort1->SetDataBits(8);
  ComPort1->SetParity(ptNONE);
  ComPort1->SetStopBits(sbONE);
  ComPort1->SetWinQSizeIn(8192);
  ComPort1->SetWinQSizeOut(8192);
  ComPort1->SetReceiveMode(rmRAW);
  ComPort1->SetTerminator("#13#10");
  ComPort1->SetOnPortOpen([this](TObject* Sender) { ComPort1PortOpen(Sender); });
  ComPort1->SetOnPortClose([this](TObject* Sender) { ComPort1PortClose(Sender); });
  ComPort1->SetReceiveCallBack([this](const TByteString& Data) { ComPort1ReceiveCallBack(Data); });
  ComPort1->SetOnError([this](TObject* Sender) { ComPort1Error(Sender); });
}

void TForm1::OnClick(QAbstractButton* Button, void (TForm1::*Handler)()) {
  connect(Button, &QAbstractButton::clicked, this,
          [this, Handler] { TApplication::RunHandler([this, Handler] { (this->*Handler)(); }); });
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
    TApplication::RunHandler([this, &keyEvent] { WindowKeyPress(keyEvent); });
    return true;
  }
  return QWidget::event(Event);
}

bool TForm1::PaintNow() {
  const auto now = TFramePacer::TClock::now();
  if (FFramePacer.MayPaint(now, FrameInterval())) {
    FNextFrame.stop();
    return true;
  }
  if (!FNextFrame.isActive()) {
    const auto wait = FFramePacer.UntilNextFrame(now, FrameInterval());
    // Rounded up: a timer that fired a little early would only be held once more.
    FNextFrame.start(std::chrono::ceil<std::chrono::milliseconds>(wait));
  }
  return false;
}

std::chrono::nanoseconds TForm1::FrameInterval() const {
  const qreal rate = screen() != nullptr ? screen()->refreshRate() : 0;
  return std::chrono::nanoseconds(static_cast<int64_t>(1e9 / (rate > 0 ? rate : 60)));
}

void TForm1::WindowKeyPress(const QKeyEvent& Event) {
  // Keys that type nothing on the system the panel was designed on: Delete, and Alt chords,
  // which are system keys there. AltGr comes as a group switch or as Ctrl+Alt and types.
  const Qt::KeyboardModifiers modifiers = Event.modifiers();
  if (Event.key() == Qt::Key_Delete ||
      ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier))) {
    return;
  }
  // Enter and Return come as a carriage return.
  for (const char32_t character : Event.text().toUcs4()) {
    // A character with no byte in the code page cannot be sent, so it is dropped.
    if (const std::optional<uint8_t> byte = ByteOfCharacter(character)) {
      KeyPress(static_cast<char>(*byte));
    }
  }
}

void TForm1::FormCreate() {
  TPortListItems items(*cbPorts);
  std::vector<TByteString> denied;
  ListComPorts(&items, FPortDiscovery, &denied);
  if (cbPorts->count() > 0) {
    cbPorts->setCurrentIndex(0);
  } else if (!denied.empty()) {
    // Once the window is up, over it.
    QMetaObject::invokeMethod(
        this, [this, denied] { ShowPermissionHelp(denied); }, Qt::QueuedConnection);
  }
}

void TForm1::ShowPermissionHelp(const std::vector<TByteString>& Denied) {
  QStringList names;
  for (const TByteString& name : Denied) {
    names << QString::fromStdU16String(TextOfBytes(name));
  }
  const QString text = QStringLiteral(
                           "No serial port can be opened: you have no permission to use %1.\n\n"
                           "Serial ports belong to the group \"dialout\". To join it, run\n\n"
                           "    sudo adduser $USER dialout\n\n"
                           "then log out and in again, and start the panel anew.")
                           .arg(names.join(QStringLiteral(", ")));
  QMessageBox box(QMessageBox::Information, TApplication::Title(), text, QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TForm1::FormDestroy() {
  ComPort1.reset();
}

void TForm1::btnOpenClick() {
  cbPorts->setEnabled(false);
  ComPort1->SetPort(cbPorts->currentData().toByteArray().toStdString());
  ComPort1->Open();
}

void TForm1::btnCloseClick() {
  ComPort1->Close();
  cbPorts->setEnabled(true);
}

void TForm1::KeyPress(char Key) {
  const auto code = static_cast<unsigned char>(Key);
  if (code > 31 || code == 13) {
    ComPort1->SendString(TByteString(1, Key));
  }
}

void TForm1::ComPort1PortOpen(TObject*) {
  shPortOpen->SetFillColor(kPortOpenLamp);
}

void TForm1::ComPort1PortClose(TObject*) {
  shPortOpen->SetFillColor(kLampOff);
  shError->SetFillColor(kLampOff);
}

void TForm1::ComPort1Error(TObject*) {
  shError->SetFillColor(kErrorLamp);
}

void TForm1::ComPort1ReceiveCallBack(const TByteString& Data) {
  FReadingDisplay.Receive(Data);
}

void TForm1::SetOnReading(TReadingDisplay::TReadingHandler Handler) {
  FReadingDisplay.SetOnReading(std::move(Handler));
}
