// The configuration sheet, opened from the real window's Configure button.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>

#include "config/profile.h"
#include "gui_test_support.h"
#include "ui/page_com.h"
#include "ui/popup_combo_box.h"
#include "ui/sheet_config.h"

namespace {
// Drives the modal configuration sheet through the real main window and checks what reaches the
// controls, the window's settings, its status lines and the settings file. A test prepares the
// file or option string, builds a CLoaderDlg, and calls Configure with an action that runs while
// the sheet is open and must close it. Values seen inside are copied to locals and compared once
// Configure returns. The tests share one temporary folder, whose settings and part files are
// removed before each test, and a serial device tree made once at the start.
QTabWidget& Tabs(CSheetConfig& sheet) {
  return *sheet.findChild<QTabWidget*>("pages");
}

// Finds a control by the object name ControlName makes from its id, at any depth below the given
// widget. The result is null when the name is absent or belongs to another type, so T must be the
// control's class or a base of it.
template <typename T>
T* Control(QWidget& sheet, int id) {
  return sheet.findChild<T*>(ControlName(id));
}

QStringList Rows(QListWidget& list) {
  QStringList rows;
  for (int i = 0; i < list.count(); ++i) rows << list.item(i)->text();
  return rows;
}

// Walks the rows from the top, so the result is in ascending order whatever the order of the
// clicks. The tests can therefore compare it with a plain list such as {0, 31, 62}.
QList<int> HighlightedRows(QListWidget& list) {
  QList<int> rows;
  for (int i = 0; i < list.count(); ++i) {
    if (list.item(i)->isSelected()) rows << i;
  }
  return rows;
}

// Opens the sheet with Configure, runs `action` on it, and returns when the
// sheet has closed.
void Configure(CLoaderDlg& window, std::function<void(CSheetConfig&)> action) {
  // The action has to be registered before the click: the click does not return until the modal
  // sheet has closed, so code placed after it would come too late to work on the open sheet.
  OnNextModal<CSheetConfig>(std::move(action));
  QTest::mouseClick(Button(window, IDC_CONFIGURE), Qt::LeftButton);
}

// Opens the drop-down list, lets `pick` choose in it as a user does, and
// waits until the list has closed.
void PickInOpenList(QComboBox& box, const std::function<void(QAbstractItemView&)>& pick) {
  // The popup is shown directly, but the choice itself goes through the view's own events. That
  // matters to callers that test the difference between a user's pick and a value set by code.
  box.showPopup();
  QAbstractItemView& view = *box.view();
  QTRY_VERIFY(view.isVisible());
  // The list ignores a button release this soon after it opened.
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  pick(view);
  QTRY_VERIFY(!view.isVisible());
}

// An action for Configure that presses OK without touching a control. What it changes in the file
// is therefore the sheet's own doing.
void Ok(CSheetConfig& sheet) {
  sheet.accept();
}
}  // namespace

class SheetTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString Ini() const { return dir_.filePath("test.ini"); }
  QString Db() const { return dir_.filePath("parts.ini"); }
  // Replaces the part database with the given text. The file is closed when the function ends, so
  // the data is on disk before a window built afterwards reads it.
  void WriteDb(const QByteArray& text) {
    QFile file(Db());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }
  // Takes the startup result by value, points its settings at another part database and returns
  // it. The change has to be made before the window is constructed from the result, which is why
  // calls wrap MakeStartup directly.
  StartupResult WithDb(StartupResult startup, const QString& db) {
    startup.settings.PartDbPath = db.toStdString();
    return startup;
  }

 private slots:
  // The device root is static state of the page class, so setting it once serves all the tests
  // here. It makes the port list come from a prepared tree in dir_ and not from the serial ports
  // of the machine that runs the test.
  void initTestCase() { CPageCom::SetDeviceRoot(MakeSerialDeviceTree(dir_.path()).toStdString()); }

  // Runs before each test and each data row. The rows share the same two paths, so without this a
  // row would start from the settings that the one before it saved.
  void init() {
    QFile::remove(Ini());
    QFile::remove(Db());
  }

  // Protection appears only when the value is the whole word "yes" in any letter case. "Yesno" is
  // there to catch a comparison of just the first letters, and the empty value counts as no.
  void pagesDependOnProtect_data() {
    QTest::addColumn<QString>("protect");
    QTest::addColumn<QStringList>("titles");
    const QStringList three{"Parts", "Comms", "Commands"};
    QTest::newRow("No") << "No" << three;
    QTest::newRow("Yes") << "Yes" << (three + QStringList{"Protection"});
    QTest::newRow("yes") << "yes" << (three + QStringList{"Protection"});
    QTest::newRow("YES") << "YES" << (three + QStringList{"Protection"});
    QTest::newRow("Yesno") << "Yesno" << three;
    QTest::newRow("empty") << "" << three;
  }
  void pagesDependOnProtect() {
    QFETCH(QString, protect);
    QFETCH(QStringList, titles);
    QVERIFY(ProfileWriteString(Ini().toStdString(), "Flash", "Protect", protect.toStdString()));
    CLoaderDlg window(MakeStartup(Ini()));
    window.show();
    // Results are gathered here and compared after the sheet has closed. A failed QCOMPARE inside
    // the action returns from the action alone, which would skip the sheet.reject() at its end.
    QStringList seen;
    QString offsetNote;
    Configure(window, [&](CSheetConfig& sheet) {
      QCOMPARE(sheet.windowTitle(), QStringLiteral("Configure"));
      for (int i = 0; i < Tabs(sheet).count(); ++i) seen << Tabs(sheet).tabText(i);
      offsetNote = sheet.findChild<QLabel*>("offsetNote")->text();
      sheet.reject();
    });
    QCOMPARE(seen, titles);
    // The Parts page names the Protection page only when there is one.
    QVERIFY2(offsetNote.contains("boot loader"), qPrintable(offsetNote));
    QCOMPARE(offsetNote.contains("Protection page"), titles.contains("Protection"));
  }

  // Starts with no settings file and presses OK at once, so the expected values are the defaults.
  // It pins down that OK writes the full set of keys, including those of pages that were not
  // opened, and not just the ones that changed.
  void firstOkOnAFreshFileWritesEveryKey() {
    QVERIFY(!QFile::exists(Ini()));
    CLoaderDlg window(MakeStartup(Ini()));
    window.show();
    Configure(window, Ok);
    const std::string bin = kBinDir;
    // Each entry is a section and key with the text expected in the file. IniValue gives
    // "<missing>" for a key that is not there, so an unwritten key fails the comparison with a
    // readable message.
    const std::pair<std::pair<const char*, const char*>, std::string> expected[] = {
        {{"pelwick", "PropertyPage"}, "0"}, {{"Coms", "Port"}, "COM1"},
        {{"Coms", "Baud"}, "9600"},         {{"Flash", "MassErase"}, "No"},
        {{"Flash", "Program"}, "Yes"},      {{"Flash", "Verify"}, "No"},
        {{"Flash", "Protect"}, "No"},       {{"Flash", "Pack"}, "No"},
        {{"Flash", "OnlyChanged"}, "No"},   {{"Flash", "Watch"}, "No"},
        {{"Run", "Autorun"}, "No"},         {{"Run", "Address"}, "0"},
        {{"Flash", "Key0"}, "A7F"},         {{"Flash", "Mask"}, "0x0000000000000000"},
        {{"pelwick", "Part"}, "TOLM3107"},  {{"Help", "Browser"}, "xdg-open"},
        {{"Help", "Url"}, bin + "help"},
    };
    for (const auto& [key, value] : expected) {
      QCOMPARE(IniValue(Ini(), key.first, key.second), value);
    }
    QCOMPARE(StatusLines(window).last(),
             QStringLiteral("    Connect test board to PC COM1 at 9600 Baud. Click Start."));
    // The button's caption follows the run address: 0 gives "Run", as 5 does in a later test,
    // while 1 gives "Reset". It stays disabled here, since saving settings is not a finished job.
    QVERIFY(!Button(window, IDC_RESET)->isEnabled());
    QCOMPARE(Button(window, IDC_RESET)->text(), QStringLiteral("Run"));
  }

  // The Commands page's boxes for the [Flash] settings that have no
  // command-line option of the window's own.
  void flashBoxesAreTheirSettings_data() {
    // The mnemonic is the letter marked in the box's caption, for example W in "Pack &writes".
    // Changing a caption's marked letter means changing this table and the text list in
    // pageControlsTextsAndTabOrder.
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("mnemonic");
    QTest::newRow("Pack writes") << IDC_PACK << "Pack" << int(Qt::Key_W);
    QTest::newRow("Only changed pages") << IDC_ONLY_CHANGED << "OnlyChanged" << int(Qt::Key_G);
    QTest::newRow("Re-flash when the file changes") << IDC_WATCH << "Watch" << int(Qt::Key_H);
  }
  void flashBoxesAreTheirSettings() {
    QFETCH(int, id);
    QFETCH(QString, key);
    QFETCH(int, mnemonic);
    const std::string keyName = key.toStdString();
    // Stored in lower case on purpose: the box must still read it as checked, while the sheet
    // later writes the capitalised "Yes" or "No".
    QVERIFY(ProfileWriteString(Ini().toStdString(), "Flash", keyName, "yes"));
    {
      CLoaderDlg window(MakeStartup(Ini()));
      window.show();
      Configure(window, [&](CSheetConfig& sheet) {
        // The page has to be the current one, because a shortcut does not reach a box on a hidden
        // page.
        Tabs(sheet).setCurrentIndex(CSheetConfig::kCommandsPage);
        auto* box = Control<QCheckBox>(sheet, id);
        QVERIFY(box->isChecked());  // any letter case reads as yes
        QVERIFY(box->isEnabled());
        // The mnemonic clicks the box after a short animation.
        sheet.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        QTest::keyClick(box, Qt::Key(mnemonic), Qt::AltModifier);
        QTRY_VERIFY(!box->isChecked());
        sheet.accept();
      });
      QCOMPARE(IniValue(Ini(), "Flash", keyName.c_str()), "No");
      // No page change is needed this time. The first OK stored Commands as the page to open, so
      // the sheet comes back on it.
      Configure(window, [&](CSheetConfig& sheet) {
        auto* box = Control<QCheckBox>(sheet, id);
        QVERIFY(!box->isChecked());
        box->click();
        sheet.accept();
      });
      QCOMPARE(IniValue(Ini(), "Flash", keyName.c_str()), "Yes");
      const DownloadSettings held = window.CurrentSettings();
      // Picks the member that belongs to the box under test, to show that OK updated the settings
      // the window holds and not just the file.
      const std::string& value = id == IDC_PACK    ? held.Pack
                                 : id == IDC_WATCH ? held.Watch
                                                   : held.OnlyChanged;
      QCOMPARE(value, std::string("Yes"));
    }
    // The next start reads it back from the file.
    CLoaderDlg window(MakeStartup(Ini()));
    window.show();
    bool checked = false;
    Configure(window, [&](CSheetConfig& sheet) {
      checked = Control<QCheckBox>(sheet, id)->isChecked();
      sheet.reject();
    });
    QVERIFY(checked);
  }

  // A settings file that can't be written: the choices still take effect,
  // and one status line names the file and says they last until pelwick
  // closes.
  void unwritableSettingsFileIsReported_data() {
    QTest::addColumn<bool>("browse");
    QTest::newRow("OK on the sheet") << false;
    QTest::newRow("a file chosen with Browse") << true;
  }
  // Makes a choice by one of two routes, the Browse dialog or the sheet, while the settings file
  // cannot be created. Either way the choice must be in CurrentSettings and the failure must be
  // reported in the status list.
  void unwritableSettingsFileIsReported() {
    QFETCH(bool, browse);
    // The settings file's folder is a plain file: no write succeeds, also
    // as root.
    const QString notAFolder = dir_.filePath("not-a-folder");
    {
      QFile plain(notAFolder);
      QVERIFY(plain.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    const QString settings = notAFolder + "/test.ini";
    CLoaderDlg window(MakeStartup(settings, "cp=COM2"));
    window.show();
    const QString chosen = dir_.filePath("chosen.hex");
    if (browse) {
      // Registered before the click on Browse for the same reason as in Configure: the click
      // returns only after the file dialog has closed.
      OnNextModal<QFileDialog>([&](QFileDialog& dialog) {
        QVERIFY(TypeFileName(dialog, chosen));
        // QFileDialog::accept is protected, so it is called through the base class, where accept
        // is public. It is virtual, so the file dialog's own version still runs.
        static_cast<QDialog&>(dialog).accept();  // QFileDialog::accept, as its Open button
      });
      QTest::mouseClick(Button(window, IDC_BROWSE), Qt::LeftButton);
      QCOMPARE(window.CurrentSettings().File, chosen.toStdString());
    } else {
      Configure(window, [](CSheetConfig& sheet) {
        Tabs(sheet).setCurrentIndex(CSheetConfig::kCommandsPage);
        Control<QCheckBox>(sheet, IDC_VERIFY)->click();
        sheet.accept();
      });
      QCOMPARE(window.CurrentSettings().Verify, std::string("Yes"));
    }
    const QString line = "Could not write the settings file \"" + settings +
                         "\": your choices hold until pelwick closes.";
    // The count of 1 shows that a single OK or Browse does not repeat the message, even though OK
    // writes many keys that each fail. Being last means that nothing pushes it up the list.
    QCOMPARE(StatusLines(window).count(line), 1);
    QCOMPARE(StatusLines(window).last(), line);
    QVERIFY(!QFile::exists(settings));
  }

  // Cancel must leave no trace. The changed Verify box is dropped, and so is the page that was
  // open, which OK would have stored as PropertyPage. The status lines also stay as they were.
  void cancelWritesNothing() {
    CLoaderDlg window(MakeStartup(Ini(), "cp=COM2"));
    window.show();
    const QStringList before = StatusLines(window);
    Configure(window, [](CSheetConfig& sheet) {
      Tabs(sheet).setCurrentIndex(CSheetConfig::kCommandsPage);
      Control<QCheckBox>(sheet, IDC_VERIFY)->click();
      sheet.reject();
    });
    QCOMPARE(IniValue(Ini(), "Flash", "Verify"), "<missing>");
    QCOMPARE(IniValue(Ini(), "pelwick", "PropertyPage"), "<missing>");
    QCOMPARE(StatusLines(window), before);
  }

  // The configured 57600 is not among the nine rates, so the list shows its first entry, 300,
  // without that being a choice. Only opening the list makes the shown entry count: untouched or
  // stepped with keys while closed, 57600 is kept; opened and closed, it becomes 300.
  void baudSurvivesUnlessTheListWasOpened_data() {
    QTest::addColumn<QString>("touch");
    QTest::addColumn<QString>("baud");
    QTest::newRow("untouched") << ""
                               << "57600";
    QTest::newRow("keyboard on the closed list") << "keys"
                                                 << "57600";
    QTest::newRow("list opened and closed") << "open"
                                            << "300";
    QTest::newRow("entry chosen with keys in the open list") << "open keys"
                                                             << "1200";
  }
  void baudSurvivesUnlessTheListWasOpened() {
    QFETCH(QString, touch);
    QFETCH(QString, baud);
    CLoaderDlg window(MakeStartup(Ini(), "cp=COM40 cb=57600"));
    window.show();
    QString shownBaud;
    Configure(window, [&](CSheetConfig& sheet) {
      Tabs(sheet).setCurrentIndex(CSheetConfig::kCommsPage);
      auto* bauds = Control<PopupComboBox>(sheet, IDC_BAUD_LIST);
      shownBaud = bauds->currentText();
      QCOMPARE(bauds->count(), 9);
      if (touch == "keys") {
        bauds->setFocus();
        // Moves the closed list from 300 to 600. The box really does show 600, yet the saved rate
        // must still be 57600, because the list was not opened.
        QTest::keyClick(bauds, Qt::Key_Down);
        QCOMPARE(bauds->currentText(), QStringLiteral("600"));
      } else if (touch == "open") {
        bauds->showPopup();
        bauds->hidePopup();
      } else if (touch == "open keys") {
        PickInOpenList(*bauds, [&](QAbstractItemView& view) {
          // Two steps down from 300 pass 600 and land on 1200; Return then takes that entry and
          // closes the list.
          QTest::keyClick(&view, Qt::Key_Down);
          QTest::keyClick(&view, Qt::Key_Down);
          QTest::keyClick(&view, Qt::Key_Return);
        });
        QCOMPARE(bauds->currentText(), QStringLiteral("1200"));
      }
      // Leaving the page and coming back does not take the list either.
      Tabs(sheet).setCurrentIndex(CSheetConfig::kPartsPage);
      Tabs(sheet).setCurrentIndex(CSheetConfig::kCommsPage);
      sheet.accept();
    });
    QCOMPARE(shownBaud, QStringLiteral("300"));
    QCOMPARE(IniValue(Ini(), "Coms", "Port"), "COM40");
    QCOMPARE(QString::fromStdString(IniValue(Ini(), "Coms", "Baud")), baud);
    QCOMPARE(StatusLines(window).last(),
             "    Connect test board to PC COM40 at " + baud + " Baud. Click Start.");
  }

  // The port list: the adapters with their descriptions, then the UARTs
  // that are there by their COMn names. The box shows the configured port
  // as it is, and OK keeps it unless the user picks or types another.
  void portListAndTypedPathsRoundTrip_data() {
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("touch");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("saved");
    // A path of the kind udev makes for a USB adapter. It is not one of the list's names, even
    // though its text resembles the listed adapter's description, so it must be shown and saved
    // exactly as given.
    const QString byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    QTest::newRow("unlisted path, untouched") << byId << "" << byId << byId;
    QTest::newRow("unlisted COM40, list opened and closed") << "COM40"
                                                            << "open"
                                                            << "COM40"
                                                            << "COM40";
    QTest::newRow("listed, untouched") << "ttyUSB0"
                                       << ""
                                       << "ttyUSB0"
                                       << "ttyUSB0";
    // Device names are case-sensitive on Linux, so "ttyusb0" must not be turned into the listed
    // "ttyUSB0".
    QTest::newRow("case differs: not the same device here") << "ttyusb0"
                                                            << ""
                                                            << "ttyusb0"
                                                            << "ttyusb0";
    QTest::newRow("entry clicked") << byId << "click"
                                   << "ttyUSB0"
                                   << "ttyUSB0";
    // Unlike the baud list, a key on the closed port list is a choice. The configured path matches
    // no entry, so the first Down lands on the first one, ttyACM0.
    QTest::newRow("keys on the closed list") << byId << "keys"
                                             << "ttyACM0"
                                             << "ttyACM0";
    QTest::newRow("path typed") << "COM1"
                                << "type"
                                << "/dev/ttyUSB7"
                                << "/dev/ttyUSB7";
  }
  void portListAndTypedPathsRoundTrip() {
    QFETCH(QString, configured);
    QFETCH(QString, touch);
    QFETCH(QString, shown);
    QFETCH(QString, saved);
    CLoaderDlg window(MakeStartup(Ini(), "cp=" + configured));
    window.show();
    QStringList entries, names;
    QString shownFirst, shownAfter;
    Configure(window, [&](CSheetConfig& sheet) {
      Tabs(sheet).setCurrentIndex(CSheetConfig::kCommsPage);
      auto* ports = Control<QComboBox>(sheet, IDC_PORT_LIST);
      for (int i = 0; i < ports->count(); ++i) {
        entries << ports->itemText(i);
        // An entry has two forms: its text may carry a description, while its data is the bare
        // port name. The row "ttyUSB0 - FTDI ..." must end up in the box and the file as just
        // "ttyUSB0".
        names << ports->itemData(i).toString();
      }
      shownFirst = ports->currentText();
      if (touch == "open") {
        ports->showPopup();
        ports->hidePopup();
      } else if (touch == "click") {
        PickInOpenList(*ports, [&](QAbstractItemView& view) {
          // Row 1 is ttyUSB0, between ttyACM0 and COM1. The pointer is moved onto the row before
          // the click, as a user's would be.
          const QPoint at = view.visualRect(ports->model()->index(1, 0)).center();
          QTest::mouseMove(view.viewport(), at);
          QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        });
      } else if (touch == "keys") {
        ports->setFocus();
        QTest::keyClick(ports, Qt::Key_Down);
      } else if (touch == "type") {
        ports->lineEdit()->setFocus();
        // Selecting the old text first lets the typed path replace it; otherwise the new
        // characters would be added to "COM1".
        ports->lineEdit()->selectAll();
        QTest::keyClicks(ports->lineEdit(), "/dev/ttyUSB7");
      }
      shownAfter = ports->currentText();
      sheet.accept();
    });
    QCOMPARE(names, QStringList({"ttyACM0", "ttyUSB0", "COM1"}));
    QCOMPARE(entries,
             QStringList({"ttyACM0", "ttyUSB0 - FTDI FT232R USB UART (0403:6001, serial A50285BI)",
                          "COM1"}));
    // Checked apart from the later value, since it was read before the touch: opening the page
    // alone must not change the configured port, listed or not.
    QCOMPARE(shownFirst, configured);
    QCOMPARE(shownAfter, shown);
    QCOMPARE(QString::fromStdString(IniValue(Ini(), "Coms", "Port")), saved);

    // The next start reads it from the settings file and shows it again.
    CLoaderDlg next(MakeStartup(Ini()));
    next.show();
    QString shownNext;
    Configure(next, [&](CSheetConfig& sheet) {
      Tabs(sheet).setCurrentIndex(CSheetConfig::kCommsPage);
      shownNext = Control<QComboBox>(sheet, IDC_PORT_LIST)->currentText();
      sheet.reject();
    });
    QCOMPARE(shownNext, saved);
  }

  // The counterpart of the 57600 case: 38400 is in the list, so the box selects it, and OK writes
  // the same rate back without the list having been opened.
  void baudListSelectsTheSettingIgnoringCase() {
    CLoaderDlg window(MakeStartup(Ini(), "cb=38400"));
    window.show();
    Configure(window, [&](CSheetConfig& sheet) {
      Tabs(sheet).setCurrentIndex(CSheetConfig::kCommsPage);
      QCOMPARE(Control<QComboBox>(sheet, IDC_BAUD_LIST)->currentText(), QStringLiteral("38400"));
      sheet.accept();
    });
    QCOMPARE(IniValue(Ini(), "Coms", "Baud"), "38400");
  }

  // The two rows use opposite values, so code that cleared or set the greyed boxes would fail at
  // least one of them.
  void massEraseGreysProgramAndVerifyKeepingTheirValues_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("verify");
    QTest::newRow("program, no verify") << "y"
                                        << "n";
    QTest::newRow("no program, verify") << "n"
                                        << "y";
  }
  void massEraseGreysProgramAndVerifyKeepingTheirValues() {
    QFETCH(QString, program);
    QFETCH(QString, verify);
    CLoaderDlg window(MakeStartup(Ini(), "fe=n fp=" + program + " fv=" + verify + " rr=y"));
    window.show();
    const QString programText = program == "y" ? "Yes" : "No";
    const QString verifyText = verify == "y" ? "Yes" : "No";
    Configure(window, [&](CSheetConfig& sheet) {
      Tabs(sheet).setCurrentIndex(CSheetConfig::kCommandsPage);
      auto* massErase = Control<QCheckBox>(sheet, IDC_MASS_ERASE);
      auto* programBox = Control<QCheckBox>(sheet, IDC_PROGRAM);
      auto* verifyBox = Control<QCheckBox>(sheet, IDC_VERIFY);
      QCOMPARE(programBox->isChecked(), program == "y");
      QVERIFY(Control<QCheckBox>(sheet, IDC_AUTORUN)->isChecked());
      QVERIFY(programBox->isEnabled());
      // Clicks near the left edge, on the check mark itself. The widget can be wider than its
      // caption, and a check box ignores a click beyond its caption, where the centre might fall.
      QTest::mouseClick(massErase, Qt::LeftButton, {}, QPoint(5, massErase->height() / 2));
      QVERIFY(massErase->isChecked());
      QVERIFY(!programBox->isEnabled());
      QVERIFY(!verifyBox->isEnabled());
      // Mass erase also greys the two boxes that affect how pages are written, not just Program
      // and Verify.
      QVERIFY(!Control<QCheckBox>(sheet, IDC_PACK)->isEnabled());
      QVERIFY(!Control<QCheckBox>(sheet, IDC_ONLY_CHANGED)->isEnabled());
      QCOMPARE(programBox->isChecked(), program == "y");
      QCOMPARE(verifyBox->isChecked(), verify == "y");
      sheet.accept();
    });
    // The greyed boxes are saved with their own values. With "fp=y fv=n" the file gets MassErase,
    // Program and Autorun "Yes" and Verify "No".
    QCOMPARE(IniValue(Ini(), "Flash", "MassErase"), "Yes");
    QCOMPARE(QString::fromStdString(IniValue(Ini(), "Flash", "Program")), programText);
    QCOMPARE(QString::fromStdString(IniValue(Ini(), "Flash", "Verify")), verifyText);
    QCOMPARE(IniValue(Ini(), "Run", "Autorun"), "Yes");

    // Unchecking Mass erase brings them back.
    Configure(window, [&](CSheetConfig& sheet) {
      auto* massErase = Control<QCheckBox>(sheet, IDC_MASS_ERASE);
      // The sheet reopens with Mass erase already checked, so the greying must be applied when the
      // page loads and not just in answer to a click.
      QVERIFY(!Control<QCheckBox>(sheet, IDC_PROGRAM)->isEnabled());
      QTest::mouseClick(massErase, Qt::LeftButton, {}, QPoint(5, massErase->height() / 2));
      QVERIFY(Control<QCheckBox>(sheet, IDC_PROGRAM)->isEnabled());
      QVERIFY(Control<QCheckBox>(sheet, IDC_VERIFY)->isEnabled());
      sheet.accept();
    });
    QCOMPARE(IniValue(Ini(), "Flash", "MassErase"), "No");
  }

  // Starting from address 5, having shown the Commands page is enough for OK to store 1 and turn
  // the caption into "Reset". If the page was not shown, 5 and "Run" remain.
  void okAfterOpeningCommandsMakesTheAddressOne_data() {
    QTest::addColumn<bool>("openCommands");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Commands opened") << true << "1"
                                     << "Reset";
    QTest::newRow("Commands never opened") << false << "5"
                                           << "Run";
  }
  void okAfterOpeningCommandsMakesTheAddressOne() {
    QFETCH(bool, openCommands);
    QFETCH(QString, address);
    QFETCH(QString, caption);
    CLoaderDlg window(MakeStartup(Ini(), "rf=5"));
    window.show();
    QCOMPARE(Button(window, IDC_RESET)->text(), QStringLiteral("Run"));
    Configure(window, [&](CSheetConfig& sheet) {
      if (openCommands) Tabs(sheet).setCurrentIndex(CSheetConfig::kCommandsPage);
      // OK is pressed from the Comms page in both rows. This shows that it counts whether Commands
      // was opened at some time, not whether it is the current page, and it explains the stored
      // PropertyPage of 1.
      Tabs(sheet).setCurrentIndex(CSheetConfig::kCommsPage);
      sheet.accept();
    });
    QCOMPARE(QString::fromStdString(IniValue(Ini(), "Run", "Address")), address);
    QCOMPARE(Button(window, IDC_RESET)->text(), caption);
    QVERIFY(!Button(window, IDC_RESET)->isEnabled());
    QCOMPARE(IniValue(Ini(), "pelwick", "PropertyPage"), "1");
  }

  // The load address is checked as the Commands page is left: one that is
  // no address keeps the page (another page or OK alike) with a message,
  // and is not stored; an address or an empty field is stored as typed.
  void loadAddressIsCheckedAsTheCommandsPageIsLeft_data() {
    // The bound is the largest 32-bit value, 0xFFFFFFFF, so 0x100000000 is the first number that
    // is too large. "0x" has a prefix but no digits and is refused, whereas an empty field is a
    // valid answer.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    QTest::newRow("hexadecimal") << "0x8000" << true;
    QTest::newRow("decimal") << "4096" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("not hexadecimal") << "0x1G" << false;
    QTest::newRow("above 32 bits") << "0x100000000" << false;
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("0x alone") << "0x" << false;
  }
  void loadAddressIsCheckedAsTheCommandsPageIsLeft() {
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    // A stored value different from all the typed ones, so the end of the test can tell a refused
    // address, where 0x100 remains, from one that was taken.
    QVERIFY(ProfileWriteString(Ini().toStdString(), "pelwick", "LoadAddress", "0x100"));
    CLoaderDlg window(MakeStartup(Ini()));
    window.show();
    QString warning;
    bool stayed = false;
    Configure(window, [&](CSheetConfig& sheet) {
      Tabs(sheet).setCurrentIndex(CSheetConfig::kCommandsPage);
      auto* address = Control<QLineEdit>(sheet, IDC_LOAD_ADDRESS);
      QCOMPARE(address->text(), QStringLiteral("0x100"));
      address->clear();
      QTest::keyClicks(address, typed);
      // A good address closes the sheet at the first OK. The early return leaves stayed false,
      // which is what the comparison with !taken expects after the sheet has gone.
      if (taken) {
        sheet.accept();
        return;
      }
      // The message box appears while setCurrentIndex is still running, so its handler has to be
      // in place beforehand.
      OnNextModal<QMessageBox>([&](QMessageBox& box) { warning = box.text(); });
      Tabs(sheet).setCurrentIndex(CSheetConfig::kCommsPage);
      QCOMPARE(Tabs(sheet).currentIndex(), CSheetConfig::kCommandsPage);
      QCOMPARE(warning, "The load address \"" + typed +
                            "\" is not an address. Give it in decimal or as 0x and hexadecimal "
                            "digits (0x1000), up to 0xFFFFFFFF, or leave it empty.");
      // Emptied so that the next check proves OK brought up a message of its own and does not just
      // see the text left from the page change.
      warning.clear();
      OnNextModal<QMessageBox>([&](QMessageBox& box) { warning = box.text(); });
      sheet.accept();
      QVERIFY(!warning.isEmpty());
      // After a refused OK the sheet must still be open with the cursor in the faulty field. It is
      // then closed with Cancel, because OK would be refused again.
      stayed = sheet.isVisible();
      QCOMPARE(sheet.focusWidget(), address);
      sheet.reject();
    });
    QCOMPARE(stayed, !taken);
    QCOMPARE(QString::fromStdString(IniValue(Ini(), "pelwick", "LoadAddress")),
             taken ? typed : QStringLiteral("0x100"));
    QCOMPARE(QString::fromStdString(window.CurrentSettings().LoadAddress),
             taken ? typed : QStringLiteral("0x100"));
  }

  // A stored page is used only if the sheet has it. Index 3 is Protection, which exists only with
  // Protect "Yes"; otherwise 3, like the negative value, falls back to page 0, Parts.
  void rememberedPageOpensFirst_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("protect");
    QTest::addColumn<int>("shown");
    QTest::newRow("Comms") << 1 << "No" << 1;
    QTest::newRow("Commands") << 2 << "No" << 2;
    QTest::newRow("Protection when present") << 3 << "Yes" << 3;
    QTest::newRow("Protection when absent") << 3 << "No" << 0;
    QTest::newRow("negative") << -2 << "No" << 0;
  }
  void rememberedPageOpensFirst() {
    QFETCH(int, stored);
    QFETCH(QString, protect);
    QFETCH(int, shown);
    ProfileWriteString(Ini().toStdString(), "pelwick", "PropertyPage", std::to_string(stored));
    ProfileWriteString(Ini().toStdString(), "Flash", "Protect", protect.toStdString());
    CLoaderDlg window(MakeStartup(Ini()));
    window.show();
    int current = -1;
    Configure(window, [&](CSheetConfig& sheet) {
      current = Tabs(sheet).currentIndex();
      sheet.accept();
    });
    QCOMPARE(current, shown);
    // OK stores the page that was really shown, so an index that could not be used is replaced: a
    // stored 3 without the Protection page becomes 0.
    QCOMPARE(QString::fromStdString(IniValue(Ini(), "pelwick", "PropertyPage")),
             QString::number(shown));
  }

  void partsListIsSortedAndShowsValuesAsStored() {
    // The sections are deliberately out of order and in mixed case. Sorting by character code
    // would put "ALPHA2" before "Alpha"; ignoring case gives Alpha, ALPHA2, beta, gamma.
    WriteDb(
        "[beta]\nROMStart=0x80000\nROMEnd=0x0008FFFF\nKStart=0x0008F800\n\n"
        "[Alpha]\nROMStart=0x00080000\n\n[gamma]\n[ALPHA2]\nKStart=junk\n");
    // "BETA" must find the section [beta] in spite of the different letter case.
    CLoaderDlg window(WithDb(MakeStartup(Ini(), "ap=BETA"), Db()));
    window.show();
    QStringList names;
    QStringList values;
    QStringList offsets;
    Configure(window, [&](CSheetConfig& sheet) {
      auto* list = Control<QComboBox>(sheet, IDC_PART_LIST);
      for (int i = 0; i < list->count(); ++i) names << list->itemText(i);
      QCOMPARE(list->currentText(), QStringLiteral("beta"));
      for (int id : {IDC_ROM_START, IDC_ROM_END, IDC_KERNEL_START, IDC_KERNEL_END}) {
        values << Control<QLabel>(sheet, id)->text();
        offsets << sheet.findChild<QLabel*>(ControlName(id) + "-offset")->text();
      }
      sheet.reject();
    });
    QCOMPARE(names, QStringList({"Alpha", "ALPHA2", "beta", "gamma"}));
    // The text is shown as it stands in the file, so 0x80000 is not padded to eight digits. The
    // section has no end address for the kernel, which shows as -1.
    QCOMPARE(values, QStringList({"0x80000", "0x0008FFFF", "0x0008F800", "-1"}));
    // Beside them, the same places in the flash window that the Protection
    // page's rows count in.
    QCOMPARE(offsets, QStringList({"0x00000", "0x0ffff", "0x0f800", "-"}));
    // The setting keeps its own letter case until an entry is chosen.
    QCOMPARE(window.CurrentSettings().Part, "BETA");
  }

  // The part is the exception to the rule that Cancel drops changes: choosing an entry changes the
  // window's settings at once. Cancel just keeps it out of the file, so the next OK saves it even
  // though nothing is chosen then.
  void choosingAPartTakesEffectInMemoryEvenOnCancel() {
    CLoaderDlg window(MakeStartup(Ini(), "ap=TOLM3107"));
    window.show();
    QString romEnd;
    Configure(window, [&](CSheetConfig& sheet) {
      auto* list = Control<QComboBox>(sheet, IDC_PART_LIST);
      const int other = list->findText("TOLM3103");
      QVERIFY(other >= 0);
      list->setCurrentIndex(other);
      romEnd = Control<QLabel>(sheet, IDC_ROM_END)->text();
      sheet.reject();
    });
    QCOMPARE(romEnd, QStringLiteral("0x0008FFFF"));
    QCOMPARE(window.CurrentSettings().Part, "TOLM3103");
    QCOMPARE(IniValue(Ini(), "pelwick", "Part"), "TOLM3107");

    // OK then saves it.
    Configure(window, Ok);
    QCOMPARE(IniValue(Ini(), "pelwick", "Part"), "TOLM3103");
  }

  // A part that the database does not have leaves the list without a selection (index -1). OK must
  // not replace the name with the first entry; it is kept in memory and in the file until an entry
  // is chosen.
  void unknownPartStaysUntilTheUserPicksOne() {
    CLoaderDlg window(MakeStartup(Ini(), "ap=NOSUCH"));
    window.show();
    int shown = 0;
    Configure(window, [&](CSheetConfig& sheet) {
      shown = Control<QComboBox>(sheet, IDC_PART_LIST)->currentIndex();
      sheet.reject();
    });
    QCOMPARE(shown, -1);
    QCOMPARE(window.CurrentSettings().Part, "NOSUCH");
    Configure(window, Ok);
    QCOMPARE(window.CurrentSettings().Part, "NOSUCH");
    QCOMPARE(IniValue(Ini(), "pelwick", "Part"), "NOSUCH");

    Configure(window, [](CSheetConfig& sheet) {
      auto* list = Control<QComboBox>(sheet, IDC_PART_LIST);
      list->setCurrentIndex(list->findText("TOLM3103"));
      sheet.accept();
    });
    QCOMPARE(window.CurrentSettings().Part, "TOLM3103");
    QCOMPARE(IniValue(Ini(), "pelwick", "Part"), "TOLM3103");
  }

  void missingPartDatabase() {
    ProfileWriteString(Ini().toStdString(), "Flash", "Protect", "Yes");
    // Makes the sheet open on the Protection page, so that page is the first to look for the
    // database and the Parts page the second.
    ProfileWriteString(Ini().toStdString(), "pelwick", "PropertyPage", "3");
    const QString missing = dir_.filePath("nowhere/kvtchip.ini");
    CLoaderDlg window(WithDb(MakeStartup(Ini(), "ap=TOLM3107"), missing));
    window.show();
    const QString message = "Configuration file \"" + missing +
                            "\" cannot be located.\n\nPlease re-install pelwick to fix this "
                            "problem.";
    QStringList messages;
    QStringList rows;
    bool listEnabled = true;
    QStringList labels;
    const auto closeMessage = [&](QMessageBox& box) {
      messages << box.text();
      box.accept();
    };
    // The first message comes while the sheet is opening on the Protection page, before the action
    // runs, so its handler must be waiting before Configure is called.
    OnNextModal<QMessageBox>(closeMessage);
    Configure(window, [&](CSheetConfig& sheet) {
      rows = Rows(*Control<QListWidget>(sheet, IDC_PROT_LIST));
      // Going to the Parts page looks for the database again and brings up the second message,
      // which needs a handler of its own.
      OnNextModal<QMessageBox>(closeMessage);
      Tabs(sheet).setCurrentIndex(CSheetConfig::kPartsPage);
      listEnabled = Control<QComboBox>(sheet, IDC_PART_LIST)->isEnabled();
      for (int id : {IDC_ROM_START, IDC_ROM_END, IDC_KERNEL_START, IDC_KERNEL_END}) {
        labels << Control<QLabel>(sheet, id)->text();
      }
      sheet.reject();
    });
    QCOMPARE(messages, QStringList({message, message}));
    // One 64 KB block: 31 ranges of four pages and the read protection.
    QCOMPARE(rows.size(), 32);
    QCOMPARE(rows.last(), QStringLiteral("Read protection"));
    QVERIFY(!listEnabled);
    // Without a database the labels still show a full set of addresses instead of -1, while the
    // disabled list keeps the user from choosing and the configured part stays as it was.
    QCOMPARE(labels, QStringList({"0x00080000", "0x00087FFF", "0x0009F800", "0x0009FFFF"}));
    QCOMPARE(window.CurrentSettings().Part, "TOLM3107");
  }

  void protectionRowsOfTheDefaultModel() {
    // An unknown part gets the one-block layout. In the mask, bit 0 marks row 0 and bit 31 the
    // read protection in row 31, hence the highlights {0, 31}.
    CLoaderDlg window(MakeStartup(Ini(), "ap=NOSUCH fh=y fm=0x0000000080000001"));
    // Written after the window exists but before the sheet opens, which is when the remembered
    // page is read. The sheet then opens on Protection without a page change in the action.
    ProfileWriteString(Ini().toStdString(), "pelwick", "PropertyPage", "3");
    window.show();
    QStringList rows;
    QList<int> highlighted;
    QFont font;
    Configure(window, [&](CSheetConfig& sheet) {
      auto* list = Control<QListWidget>(sheet, IDC_PROT_LIST);
      rows = Rows(*list);
      highlighted = HighlightedRows(*list);
      font = list->font();
      sheet.reject();
    });
    QCOMPARE(rows.size(), 32);
    QCOMPARE(rows.first(), QStringLiteral("Pages 000-003 (0x00000-0x007ff)"));
    // A row covers four pages of 512 bytes: row 29 starts at page 29 * 4 = 116, and 116 * 512 is
    // 0x0e800.
    QCOMPARE(rows.at(29), QStringLiteral("Pages 116-119 (0x0e800-0x0efff)"));
    QCOMPARE(rows.at(30), QStringLiteral("Pages 120-123 (0x0f000-0x0f7ff)"));
    QCOMPARE(rows.last(), QStringLiteral("Read protection"));
    QCOMPARE(highlighted, QList<int>({0, 31}));
    // The list asks for the system's fixed-pitch font; which face answers
    // that is the machine's business (fonts-noto-mono's face, for one, does
    // not call itself fixed pitch).
    QCOMPARE(font.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    QVERIFY(font.fixedPitch());
    QCOMPARE(font.styleHint(), QFont::TypeWriter);
  }

  void protectionRowsOfATwoBlockModel() {
    // TOLM3107: a 64 KB block 1 before the 64 KB block 0.
    CLoaderDlg window(MakeStartup(Ini(), "ap=TOLM3107 fh=y fm=0x8000000000000000"));
    ProfileWriteString(Ini().toStdString(), "pelwick", "PropertyPage", "3");
    window.show();
    QStringList rows;
    Configure(window, [&](CSheetConfig& sheet) {
      auto* list = Control<QListWidget>(sheet, IDC_PROT_LIST);
      rows = Rows(*list);
      QVERIFY(HighlightedRows(*list).isEmpty());  // bit 63 has no row
      sheet.accept();
    });
    // Block 1 has 31 rows, block 0 another 31, and the read protection makes 63.
    QCOMPARE(rows.size(), 63);
    QCOMPARE(rows.at(0), QStringLiteral("Pages 000-003 (0x00000-0x007ff)"));
    // The last row of block 1 covers eight pages, 120 to 127, so that the block's 128 pages fit in
    // 31 rows. Row 31 then starts block 0 at page 128, which is 128 * 512 = 0x10000.
    QCOMPARE(rows.at(30), QStringLiteral("Pages 120-127 (0x0f000-0x0ffff)"));
    QCOMPARE(rows.at(31), QStringLiteral("Pages 128-131 (0x10000-0x107ff)"));
    QCOMPARE(rows.last(), QStringLiteral("Read protection"));
    // The page was shown: the bit without a row is gone.
    QCOMPARE(IniValue(Ini(), "Flash", "Mask"), "0x0000000000000000");
  }

  // The one-block layout has 32 rows for bits 0 to 31, so All fills the low word and leaves the
  // high word at zero.
  void allOrNoneThenOk_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("mask");
    QTest::newRow("All") << IDC_PROT_ALL << "0x00000000ffffffff";
    QTest::newRow("None") << IDC_PROT_NONE << "0x0000000000000000";
  }
  void allOrNoneThenOk() {
    QFETCH(int, button);
    QFETCH(QString, mask);
    // The starting mask has bits 1 and 2 set, which differs from both expected results, so a
    // button that did nothing would fail in either row.
    CLoaderDlg window(MakeStartup(Ini(), "ap=NOSUCH fh=y fm=0x0000000000000006"));
    window.show();
    Configure(window, [&](CSheetConfig& sheet) {
      Tabs(sheet).setCurrentIndex(CSheetConfig::kProtectionPage);
      Control<QPushButton>(sheet, button)->click();
      sheet.accept();
    });
    QCOMPARE(QString::fromStdString(IniValue(Ini(), "Flash", "Mask")), mask);
    QCOMPARE(QString::fromStdString(window.CurrentSettings().Part), QStringLiteral("NOSUCH"));
  }

  void pageControlsTextsAndTabOrder() {
    CLoaderDlg window(MakeStartup(Ini(), "fh=y"));
    window.show();
    QStringList comms, commands, protection;
    QStringList focusWalk;
    QString afterAltZero;
    Configure(window, [&](CSheetConfig& sheet) {
      // Describes a page as text: labels tied to a control as "caption -> control name", then
      // buttons with their names, then group titles. Labels without a buddy are skipped, as they
      // give no keyboard access. The numbers in the expected lists are the object names made from
      // the control ids.
      const auto texts = [&](QWidget& page) {
        QStringList found;
        for (QLabel* label : page.findChildren<QLabel*>()) {
          if (label->buddy()) found << label->text() + " -> " + label->buddy()->objectName();
        }
        for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
          found << button->text() + " " + button->objectName();
        }
        for (QGroupBox* group : page.findChildren<QGroupBox*>()) found << group->title();
        return found;
      };
      Tabs(sheet).setCurrentIndex(CSheetConfig::kCommsPage);
      comms = texts(*Tabs(sheet).currentWidget());
      Tabs(sheet).setCurrentIndex(CSheetConfig::kCommandsPage);
      commands = texts(*Tabs(sheet).currentWidget());
      Tabs(sheet).setCurrentIndex(CSheetConfig::kProtectionPage);
      protection = texts(*Tabs(sheet).currentWidget());

      QWidget* list = Control<QWidget>(sheet, IDC_PROT_LIST);
      list->setFocus();
      // Focus is granted only once the window system has made the sheet active, so the test waits
      // for it before sending the first Tab.
      QTRY_COMPARE(QApplication::focusWidget(), list);
      focusWalk << list->objectName();
      // Each Tab goes to whichever widget has the focus at that moment, so the walk follows the
      // real tab order. Three steps from the list visit All, None and the key box.
      for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        focusWalk << QApplication::focusWidget()->objectName();
      }
      // Alt+0 is the mnemonic in the label "Key&0", whose buddy is the key box 1055.
      QTest::keyClick(list, Qt::Key_0, Qt::AltModifier);
      QTRY_VERIFY(QApplication::focusWidget() != list);
      afterAltZero = QApplication::focusWidget()->objectName();
      sheet.reject();
    });
    QCOMPARE(comms, QStringList({"Serial &Port -> 1048", "&Baudrate -> 1047"}));
    QCOMPARE(commands,
             QStringList({"&Load address: -> 1076", "&Job log: -> 1070",
                          "Serial &number at: -> 1072", "&Counter file: -> 1073",
                          "Forma&t: -> 1075", "&Mass erase 1040", "&Program 1041", "&Verify 1042",
                          "Pack &writes 1044", "Only chan&ged pages 1045",
                          "Re-flash when the file c&hanges 1046", "&Autorun 1043",
                          "Br&owse... 1071", "Brow&se... 1074", "&Flash", "&Run", "Recor&ds"}));
    QCOMPARE(protection, QStringList({"Key&0 -> 1055", "&All 1049", "&None 1050"}));
    // The range list, All, None, then the key box, as the page lists them.
    QCOMPARE(focusWalk, QStringList({"1053", "1049", "1050", "1055"}));
    QCOMPARE(afterAltZero, QStringLiteral("1055"));
  }

  void selectedRowsBecomeTheMask() {
    CLoaderDlg window(MakeStartup(Ini(), "ap=TOLM3107 fh=y"));
    window.show();
    Configure(window, [&](CSheetConfig& sheet) {
      Tabs(sheet).setCurrentIndex(CSheetConfig::kProtectionPage);
      auto* list = Control<QListWidget>(sheet, IDC_PROT_LIST);
      // Row 0: high word bit 0 (bit 32); row 31: low word bit 0; row 62:
      // read protection, low word bit 31.
      for (int row : {0, 31, 62}) {
        const QRect rect = list->visualItemRect(list->item(row));
        // Row 62 is below the visible part of the list at first. Its rectangle is worked out again
        // after the scroll, because the click position has to lie inside the viewport.
        list->scrollToItem(list->item(row));
        // Control adds the row to the selection; a plain click could drop the rows chosen before
        // it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualItemRect(list->item(row)).center());
        Q_UNUSED(rect);
      }
      QCOMPARE(HighlightedRows(*list), QList<int>({0, 31, 62}));
      sheet.accept();
    });
    // Bit 32 is 0x100000000, bit 31 is 0x80000000 and bit 0 is 1, which together make 0x180000001.
    QCOMPARE(IniValue(Ini(), "Flash", "Mask"), "0x0000000180000001");
  }

  // Row highlights that were not confirmed with OK are dropped when another page is opened, and
  // the rows are set again from the mask: row 2 is clicked beside row 0, but only row 0 is left on
  // return. All likewise puts the held key back in the box, while OK takes what the box contains.
  void highlightsAndKeyResetWhenThePageIsLeft() {
    CLoaderDlg window(MakeStartup(Ini(), "ap=NOSUCH fh=y fm=0x0000000000000001"));
    window.show();
    QList<int> afterReturn;
    QString keyAfterAll;
    Configure(window, [&](CSheetConfig& sheet) {
      Tabs(sheet).setCurrentIndex(CSheetConfig::kProtectionPage);
      auto* list = Control<QListWidget>(sheet, IDC_PROT_LIST);
      auto* key = Control<QLineEdit>(sheet, IDC_PROT_KEY);
      QCOMPARE(key->text(), QStringLiteral("A7F"));
      QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                        list->visualItemRect(list->item(2)).center());
      QCOMPARE(HighlightedRows(*list), QList<int>({0, 2}));
      Tabs(sheet).setCurrentIndex(CSheetConfig::kCommsPage);
      Tabs(sheet).setCurrentIndex(CSheetConfig::kProtectionPage);
      afterReturn = HighlightedRows(*list);
      // A key typed and not yet taken is replaced by All.
      key->setText("BEEF");
      Control<QPushButton>(sheet, IDC_PROT_ALL)->click();
      keyAfterAll = key->text();
      key->setText("C0DE");
      sheet.accept();  // OK on the page takes the box
    });
    QCOMPARE(afterReturn, QList<int>({0}));
    QCOMPARE(keyAfterAll, QStringLiteral("A7F"));
    QCOMPARE(IniValue(Ini(), "Flash", "Key0"), "C0DE");
    QCOMPARE(window.CurrentSettings().Key0, "C0DE");
  }

  // The mask has bit 63 set, which has no row. Showing the page and pressing OK would clear it, so
  // its survival proves that OK rebuilds the mask from the rows only if the page was shown.
  void maskAndKeyGoBackUnchangedWhenTheProtectionPageWasNotShown() {
    CLoaderDlg window(MakeStartup(Ini(), "ap=TOLM3107 fh=y fm=0x8000000000000003"));
    window.show();
    Configure(window, Ok);
    QCOMPARE(IniValue(Ini(), "Flash", "Mask"), "0x8000000000000003");
    QCOMPARE(IniValue(Ini(), "Flash", "Key0"), "A7F");
  }

  // The rows are rebuilt when the page is shown again, from the part chosen in the meantime: the
  // two-block TOLM3107 has 63 rows, the one-block TOLM3103 has 32.
  void protectionPageFollowsAPartChosenMeanwhile() {
    CLoaderDlg window(MakeStartup(Ini(), "ap=TOLM3107 fh=y"));
    window.show();
    int before = 0, after = 0;
    Configure(window, [&](CSheetConfig& sheet) {
      Tabs(sheet).setCurrentIndex(CSheetConfig::kProtectionPage);
      before = Control<QListWidget>(sheet, IDC_PROT_LIST)->count();
      Tabs(sheet).setCurrentIndex(CSheetConfig::kPartsPage);
      auto* parts = Control<QComboBox>(sheet, IDC_PART_LIST);
      parts->setCurrentIndex(parts->findText("TOLM3103"));
      Tabs(sheet).setCurrentIndex(CSheetConfig::kProtectionPage);
      after = Control<QListWidget>(sheet, IDC_PROT_LIST)->count();
      sheet.reject();
    });
    QCOMPARE(before, 63);
    QCOMPARE(after, 32);
  }
};

int main(int argc, char* argv[]) {
  // Qt's own file dialog is made of widgets that the Browse test can find and type into; a native
  // one of the desktop would be out of its reach.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  QApplication app(argc, argv);
  SheetTest test;
  // qExec returns the number of failed tests, so the exit status is 0 only if all passed.
  return QTest::qExec(&test, argc, argv);
}

#include "sheet_test.moc"
