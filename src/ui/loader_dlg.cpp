#include "ui/loader_dlg.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <iostream>

#include "config/profile.h"
#include "config/settings_file.h"
#include "engine/job_messages.h"
#include "engine/probe_time_limit.h"
#include "engine/serial_thread.h"
#include "ui/about_dlg.h"
#include "ui/control_ids.h"
#include "ui/dialog_units.h"
#include "ui/help_launcher.h"
#include "ui/message_box.h"
#include "ui/page_com.h"
#include "ui/page_flash.h"
#include "ui/page_prot.h"
#include "ui/program_icon.h"
#include "ui/sheet_config.h"

namespace {
// The file dialog's name buffer holds 260 characters with the terminator.
constexpr std::size_t kFileNameBuffer = 260;

QPushButton* MakeButton(const char* text, int id, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(ControlName(id));
  return button;
}
}  // namespace

CLoaderDlg::CLoaderDlg(const StartupResult& startup, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("PELWICK"));
  setWindowIcon(ProgramIcon());
  const DialogUnits du(*this);
  setFixedSize(du.Size(252, 175));

  // Controls in tab order.
  exit_ = MakeButton("&Exit", IDC_EXIT, this);
  exit_->setGeometry(du.Rect(210, 150, 35, 15));
  auto* fileLabel = new QLabel(QStringLiteral("File to &download"), this);
  fileLabel->setGeometry(du.Rect(5, 10, 80, 8));
  fileBox_ = new QLineEdit(this);
  fileBox_->setObjectName(ControlName(IDC_FILE_BOX));
  fileBox_->setReadOnly(true);
  fileBox_->setGeometry(du.Rect(5, 21, 205, 14));
  fileLabel->setBuddy(fileBox_);
  browse_ = MakeButton("&Browse...", IDC_BROWSE, this);
  browse_->setGeometry(du.Rect(211, 21, 35, 14));

  // The list and the bar sit inside the group, so its mnemonic reaches the list.
  const QRect groupRect = du.Rect(5, 40, 240, 100);
  auto* group = new QGroupBox(QStringLiteral("&Monitor Status"), this);
  group->setGeometry(groupRect);
  statusList_ = new QListWidget(group);
  statusList_->setObjectName(ControlName(IDC_STATUS_LIST));
  statusList_->setSelectionMode(QAbstractItemView::NoSelection);
  statusList_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  statusList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  statusList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  statusList_->setGeometry(du.Rect(15, 55, 220, 70).translated(-groupRect.topLeft()));
  progress_ = new QProgressBar(group);
  progress_->setObjectName(ControlName(IDC_PROGRESS));
  progress_->setTextVisible(false);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setGeometry(du.Rect(15, 130, 220, 5).translated(-groupRect.topLeft()));

  start_ = MakeButton("&Start", IDC_START, this);
  start_->setGeometry(du.Rect(66, 150, 35, 15));
  flash_ = MakeButton("&Flash", IDC_FLASH, this);
  flash_->setGeometry(du.Rect(114, 150, 35, 15));
  flash_->hide();
  run_ = MakeButton("&Reset", IDC_RESET, this);
  run_->setGeometry(du.Rect(162, 150, 35, 15));
  configure_ = MakeButton("&Configure...", IDC_CONFIGURE, this);
  configure_->setGeometry(du.Rect(10, 150, 43, 14));

  const QWidget* order[] = {exit_,  fileBox_, browse_, statusList_,
                            start_, flash_,   run_,    configure_};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
    setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
  }
  fileBox_->installEventFilter(this);
  statusList_->installEventFilter(this);

  connect(exit_, &QPushButton::clicked, this, [this] { done(-1); });
  connect(browse_, &QPushButton::clicked, this, &CLoaderDlg::OnBrowse);
  connect(start_, &QPushButton::clicked, this, &CLoaderDlg::OnStart);
  connect(run_, &QPushButton::clicked, this, &CLoaderDlg::OnRun);
  connect(configure_, &QPushButton::clicked, this, &CLoaderDlg::OnConfigure);

  // Opening.
  flash_->setEnabled(false);
  run_->setEnabled(false);
  worker_ = std::make_unique<SerialThread>(flags_, *this, settings_);
  DownloadSettings loaded;
  loaded.ProgramDir = startup.programDir;
  loaded.SettingsPath = startup.settingsPath;
  loaded.PartDbPath = startup.partDbPath;
  LoadSettings(loaded, startup.options);
  settings_.Update([&](DownloadSettings& s) { s = loaded; });
  flags_.SetFilePath(loaded.File);
  ShowRunButtonText(loaded.Address);
  AddStatusLine(ConnectLine(loaded.Port, loaded.Baud));
  AddStatusLine("    Click Start.");
  ShowFilePath();
  exit_->setFocus();
  if (startup.unattended) {
    flags_.m_nAutoMode = 1;
    worker_->SetProbeTimeLimit(UnattendedProbeTimeLimit(std::cerr));
    OnStart();
  }
}

CLoaderDlg::~CLoaderDlg() {
  {
    std::lock_guard lock(callMutex_);
    ended_ = true;
  }
  callDone_.notify_all();
  worker_.reset();
}

// ---- What the worker does to the window ----

void CLoaderDlg::AddStatusLine(const std::string& text) {
  CallOnWindowThread([&] {
    statusList_->addItem(QString::fromStdString(text));
    const int added = statusList_->count() - 1;
    statusList_->scrollToItem(statusList_->item(added > 3 ? added - 3 : added),
                              QAbstractItemView::PositionAtTop);
  });
}

void CLoaderDlg::SetProgressRange(int upper) {
  // An empty range would turn the bar into an endlessly animated busy
  // indicator; an empty bar shows the same and costs nothing.
  CallOnWindowThread([&] { progress_->setRange(0, std::max(upper, 1)); });
}

void CLoaderDlg::SetProgressPos(int pos) {
  CallOnWindowThread(
      [&] { progress_->setValue(std::clamp(pos, progress_->minimum(), progress_->maximum())); });
}

void CLoaderDlg::EnableControl(int id, bool on) {
  CallOnWindowThread([&] {
    if (auto* control = findChild<QPushButton*>(ControlName(id))) control->setEnabled(on);
  });
}

void CLoaderDlg::ShowMessage(const std::string& text) {
  CallOnWindowThread([&] { ShowWarning(this, text); });
}

void CLoaderDlg::ReportUnattended(const std::string& text) {
  std::cerr << text << '\n';
}

void CLoaderDlg::EndDialog(int code) {
  CallOnWindowThread([&] { done(code); });
}

void CLoaderDlg::done(int code) {
  {
    std::lock_guard lock(callMutex_);
    if (ended_) return;
    ended_ = true;
  }
  callDone_.notify_all();
  QDialog::done(code);
}

bool CLoaderDlg::Ended() const {
  std::lock_guard lock(callMutex_);
  return ended_;
}

void CLoaderDlg::CallOnWindowThread(const std::function<void()>& call) {
  if (QThread::currentThread() == thread()) {
    call();
    return;
  }
  struct Progress {
    bool started = false;
    bool finished = false;
  };
  auto progress = std::make_shared<Progress>();  // guarded by callMutex_
  if (Ended()) return;
  // A call that has begun is waited for to its end (it can't outlive the
  // window: the window is destroyed only after its event loop has returned).
  // A call not yet begun is dropped once the window has ended, and Qt drops
  // it with the window.
  QMetaObject::invokeMethod(
      this,
      [this, &call, progress] {
        {
          std::lock_guard lock(callMutex_);
          if (ended_) return;
          progress->started = true;
        }
        call();
        {
          std::lock_guard lock(callMutex_);
          progress->finished = true;
        }
        callDone_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(callMutex_);
  callDone_.wait(lock, [&] { return progress->finished || (ended_ && !progress->started); });
}

// ---- Buttons and keys ----

void CLoaderDlg::OnStart() {
  flags_.m_bFlashRequest = 0;
  flags_.m_bStarted = 1;
  flags_.m_bActive = 1;
  flags_.m_bProbe = 1;
  worker_->Resume();
}

void CLoaderDlg::OnRun() {
  flags_.m_bRunRequest = 1;
  run_->setEnabled(false);
  configure_->setEnabled(true);
  worker_->Resume();
}

void CLoaderDlg::OnBrowse() {
  const std::string file = settings_.Snapshot().File;
  const std::size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
  const std::string name =
      (slash == std::string::npos ? file : file.substr(slash + 1)).substr(0, kFileNameBuffer - 1);

  QFileDialog dialog(this, QStringLiteral("Select File"), QString::fromStdString(folder));
  dialog.setObjectName(QStringLiteral("SelectFile"));
  // The file is not checked here: it may not exist yet, and the job reports
  // a missing file when it opens it.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters({QStringLiteral("*.hex (*.hex)"), QStringLiteral("All Files (*)")});
  dialog.selectFile(QString::fromStdString(name));
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    const std::string chosen = dialog.selectedFiles().constFirst().toStdString();
    settings_.Update([&](DownloadSettings& s) { s.File = chosen; });
    flags_.SetFilePath(chosen);
    ProfileWriteString(settings_.Snapshot().SettingsPath, "pelwick", "File", chosen);
  }
  ShowFilePath();
}

void CLoaderDlg::OnConfigure() {
  CSheetConfig sheet(settings_, this);
  DownloadSettings s = settings_.Snapshot();
  const HelpSettings help = ReadHelpSettings(s.SettingsPath, s.ProgramDir);

  sheet.Comms().m_strPort = s.Port;
  sheet.Comms().m_strBaud = s.Baud;
  CPageFlash& commands = sheet.Commands();
  commands.m_strMassErase = s.MassErase;
  commands.m_strProgram = s.Program;
  commands.m_strVerify = s.Verify;
  commands.m_strProtect = s.Protect;
  commands.m_strPack = s.Pack;
  commands.m_strAutorun = s.Autorun;
  CPageProt* protection = sheet.Protection();
  if (protection) {
    protection->m_strKey0 = s.Key0;
    protection->m_mask = ProtectionMask::FromU64(s.Mask);
  }
  sheet.SetRememberedPage(ProfileGetInt(s.SettingsPath, "pelwick", "PropertyPage", 0));
  const int address = ProfileGetInt(s.SettingsPath, "Run", "Address", 0);
  settings_.Update([&](DownloadSettings& d) { d.Address = address; });
  commands.m_nAddress = address;
  ShowFilePath();
  sheet.SetStartPage(sheet.RememberedPage());
  if (sheet.exec() != QDialog::Accepted) return;

  // The Parts page may have changed the Part setting meanwhile.
  s = settings_.Snapshot();
  s.PropertyPage = sheet.RememberedPage();
  s.Port = sheet.Comms().m_strPort;
  s.Baud = sheet.Comms().m_strBaud;
  s.MassErase = commands.m_strMassErase;
  s.Program = commands.m_strProgram;
  s.Verify = commands.m_strVerify;
  s.Protect = commands.m_strProtect;
  s.Pack = commands.m_strPack;
  s.Autorun = commands.m_strAutorun;
  s.Address = commands.m_nAddress;
  if (protection) {
    s.Key0 = protection->m_strKey0;
    s.Mask = protection->m_mask.ToU64();
  }
  const std::pair<const char*, const char*> keys[] = {
      {"pelwick", "PropertyPage"}, {"Coms", "Port"},     {"Coms", "Baud"},
      {"Flash", "MassErase"},      {"Flash", "Program"}, {"Flash", "Verify"},
      {"Flash", "Protect"},        {"Flash", "Pack"},    {"Run", "Autorun"},
      {"Run", "Address"},          {"Flash", "Key0"},    {"Flash", "Mask"},
      {"pelwick", "Part"},         {"Help", "Browser"},  {"Help", "Url"}};
  const std::string values[] = {std::to_string(s.PropertyPage),
                                s.Port,
                                s.Baud,
                                s.MassErase,
                                s.Program,
                                s.Verify,
                                s.Protect,
                                s.Pack,
                                s.Autorun,
                                std::to_string(s.Address),
                                s.Key0,
                                FormatMask(s.Mask),
                                s.Part,
                                help.browser,
                                help.url};
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    ProfileWriteString(s.SettingsPath, keys[i].first, keys[i].second, values[i]);
  }
  settings_.Update([&](DownloadSettings& d) { d = s; });

  AddStatusLine(ConnectLine(s.Port, s.Baud) + " Click Start.");
  EnableControl(IDC_RESET, false);
  ShowRunButtonText(s.Address);
}

void CLoaderDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CLoaderDlg::ShowRunButtonText(int address) {
  run_->setText(address == 1 ? QStringLiteral("Reset") : QStringLiteral("Run"));
}

void CLoaderDlg::ShowFilePath() {
  fileBox_->setText(QString::fromStdString(flags_.FilePath()));
}

bool CLoaderDlg::eventFilter(QObject* watched, QEvent* event) {
  // Enter on the file box or the status list is the window's OK.
  if ((watched == fileBox_ || watched == statusList_) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CLoaderDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    const DownloadSettings s = settings_.Snapshot();
    OpenHelpPage(s.SettingsPath, s.ProgramDir, kMainHelpPage);
    return;
  }
  QDialog::keyPressEvent(event);
}

void CLoaderDlg::contextMenuEvent(QContextMenuEvent* event) {
  // Linux desktops have no window menu to extend: the About entry lives in
  // the window's context menu.
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("WindowMenu"));
  menu.addAction(QStringLiteral("&About PWK..."), this, &CLoaderDlg::OnAbout);
  menu.exec(event->globalPos());
}
