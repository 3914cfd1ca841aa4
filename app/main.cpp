// qrp-counter-panel: the front panel of a QRP frequency counter on a serial port.
#include "Application.h"
#include "Form1.h"

int main(int argc, char* argv[]) {
  TApplication application(argc, argv);
  TForm1 form1;
  form1.show();
  return application.exec();
}
