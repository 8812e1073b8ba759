#include "ui/loader_dlg.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "config/job_choices.h"
#include "config/part_database.h"
#include "config/profile.h"
#include "config/recent_files.h"
#include "config/settings_file.h"
#include "config/settings_table.h"
#include "engine/job_messages.h"
#include "engine/job_summary.h"
#include "engine/probe_time_limit.h"
#include "engine/serial_thread.h"
#include "engine/start_file_check.h"
#include "production/worker_records.h"
#include "ui/about_dlg.h"
#include "ui/control_ids.h"
#include "ui/dialog_units.h"
#include "ui/flash_map_view.h"
#include "ui/help_launcher.h"
#include "ui/message_box.h"
#include "ui/page_com.h"
#include "ui/page_flash.h"
#include "ui/page_prot.h"
#include "ui/program_icon.h"
#include "ui/sheet_config.h"
#include "ui/write_rate.h"

namespace {
// The file dialog's name buffer holds 260 characters with the terminator.
constexpr std::size_t kFileNameBuffer = 260;

// Where the window keeps the size the user gave it.
constexpr const char* kWindowSection = "Window";

constexpr const char* kHalfWrittenQuestion = "The board is half written. Stop and close?";

// What the window's user does to give a raw binary its load address.
constexpr std::string_view kRawBinaryHint = "set its load address on the Commands page";

// The job's choices as the window makes them: the settings' own, with the
// window's words for a raw binary's load address.
JobChoices WindowJobChoices(const DownloadSettings& settings) {
  JobChoices choices = JobChoicesFrom(settings);
  choices.rawBinaryHint = kRawBinaryHint;
  return choices;
}

// How often the line under the bar counts the wait for the board.
constexpr int kWaitTickMs = 1000;

// The map is redrawn at most this often while a job runs.
constexpr int kMapRedrawMs = 50;

// The bar's chunk after a job that failed, and after one that was stopped.
const QColor kFailedChunk(0xc0, 0x20, 0x20);
const QColor kStoppedChunk(0xb0, 0x80, 0x00);

// The status line for choices the settings file did not take.
std::string UnsavedSettingsLine(const std::string& file) {
  return "Could not write the settings file \"" + file +
         "\": your choices hold until pelwick closes.";
}

// The progress bar's text for each step of the worker.
QString ProgressFormat(CLoaderDlg::Step step) {
  switch (step) {
    case CLoaderDlg::Step::Probe:
      return QStringLiteral("Waiting for the board");
    case CLoaderDlg::Step::Erase:
      return QStringLiteral("Erasing %p%");
    case CLoaderDlg::Step::Write:
      return QStringLiteral("Writing %p%");
    case CLoaderDlg::Step::Verify:
      return QStringLiteral("Verifying %p%");
    case CLoaderDlg::Step::Idle:
    case CLoaderDlg::Step::Ended:
      break;
  }
  return QString();
}

QPushButton* MakeButton(const char* text, int id, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(ControlName(id));
  return button;
}
}  // namespace

CLoaderDlg::CLoaderDlg(const StartupResult& startup, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("PELWICK"));
  setWindowIcon(ProgramIcon());
  const DialogUnits du(*this);
  setSizeGripEnabled(true);

  // Controls in tab order.
  exit_ = MakeButton("&Exit", IDC_EXIT, this);
  // Enter on Exit presses the default button instead: Enter never quits
  // by accident.
  exit_->setAutoDefault(false);
  auto* fileLabel = new QLabel(QStringLiteral("File to &download"), this);
  // The box shows the file and lists the recent ones; its text is chosen,
  // not typed. Its edit field carries the box's name too, for whoever
  // looks for the text field that shows the file.
  fileBox_ = new QComboBox(this);
  fileBox_->setObjectName(ControlName(IDC_FILE_BOX));
  fileBox_->setEditable(true);
  fileBox_->setInsertPolicy(QComboBox::NoInsert);
  fileBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  fileBox_->setMinimumContentsLength(1);
  fileBox_->lineEdit()->setReadOnly(true);
  fileBox_->lineEdit()->setObjectName(ControlName(IDC_FILE_BOX));
  setAcceptDrops(true);
  fileLabel->setBuddy(fileBox_);
  browse_ = MakeButton("&Browse...", IDC_BROWSE, this);

  auto* group = new QGroupBox(QStringLiteral("&Monitor Status"), this);
  statusList_ = new QListWidget(group);
  statusList_->setObjectName(ControlName(IDC_STATUS_LIST));
  // Lines can be selected for copying; a line longer than the list is wide
  // wraps at its blanks, so every sentence reads whole at any size of the
  // window; a word longer than the list (a long path) scrolls sideways, and
  // every line shows whole in its tooltip.
  statusList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  statusList_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  statusList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  statusList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  statusList_->setWordWrap(true);
  statusList_->setTextElideMode(Qt::ElideNone);
  statusList_->setResizeMode(QListView::Adjust);
  statusList_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(statusList_, &QListWidget::customContextMenuRequested, this,
          &CLoaderDlg::ShowStatusListMenu);
  progress_ = new QProgressBar(group);
  progress_->setObjectName(ControlName(IDC_PROGRESS));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setFormat(QString());
  progress_->setAlignment(Qt::AlignCenter);
  jobStatus_ = new QLabel(group);
  jobStatus_->setObjectName(QStringLiteral("jobStatus"));
  jobStatus_->setWordWrap(true);
  waitTimer_ = new QTimer(this);
  waitTimer_->setInterval(kWaitTickMs);
  connect(waitTimer_, &QTimer::timeout, this, &CLoaderDlg::ShowWaitTime);
  flashMap_ = new FlashMapView(group);
  mapTimer_ = new QTimer(this);
  mapTimer_->setInterval(kMapRedrawMs);
  connect(mapTimer_, &QTimer::timeout, this, &CLoaderDlg::ShowFlashMap);

  start_ = MakeButton("&Start", IDC_START, this);
  // Stop takes Start's place while the worker waits for the board or runs a
  // job.
  stop_ = MakeButton("S&top", IDC_STOP, this);
  stop_->hide();
  flash_ = MakeButton("&Flash", IDC_FLASH, this);
  flash_->hide();
  run_ = MakeButton("&Reset", IDC_RESET, this);
  configure_ = MakeButton("&Configure...", IDC_CONFIGURE, this);
  about_ = new QPushButton(QStringLiteral("&About..."), this);
  about_->setObjectName(QStringLiteral("about"));
  about_->setAutoDefault(false);

  // The file box and the status list take what the window grows by.
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(statusList_, 1);
  groupLayout->addWidget(flashMap_);
  groupLayout->addWidget(progress_);
  groupLayout->addWidget(jobStatus_);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(fileBox_, 1);
  fileRow->addWidget(browse_);
  auto* buttonRow = new QHBoxLayout;
  for (QPushButton* button : {configure_, start_, flash_, run_}) {
    buttonRow->addWidget(button);
    // One of the two is shown at a time, so they share the place.
    if (button == start_) buttonRow->addWidget(stop_);
    buttonRow->addStretch(1);
  }
  buttonRow->addWidget(about_);
  buttonRow->addWidget(exit_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fileLabel);
  layout->addLayout(fileRow);
  layout->addWidget(group, 1);
  layout->addLayout(buttonRow);
  // The size of the window's template, with room for the map below the
  // list, is the smallest it gets and the size it opens with until the user
  // has chosen another.
  const QSize templateSize = du.Size(252, 175);
  setMinimumSize(templateSize +
                 QSize(0, flashMap_->heightForWidth(templateSize.width()) + layout->spacing()));
  resize(minimumSize());

  const QWidget* order[] = {exit_, fileBox_, browse_, statusList_, start_,
                            stop_, flash_,   run_,    configure_,  about_};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
    setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
  }
  fileBox_->installEventFilter(this);
  statusList_->installEventFilter(this);

  connect(exit_, &QPushButton::clicked, this, [this] { CloseByUser(-1); });
  connect(browse_, &QPushButton::clicked, this, &CLoaderDlg::OnBrowse);
  connect(fileBox_, &QComboBox::activated, this,
          [this](int index) { ChooseFile(fileBox_->itemText(index).toStdString()); });
  connect(start_, &QPushButton::clicked, this, &CLoaderDlg::OnStart);
  connect(stop_, &QPushButton::clicked, this, &CLoaderDlg::OnStop);
  connect(run_, &QPushButton::clicked, this, &CLoaderDlg::OnRun);
  connect(configure_, &QPushButton::clicked, this, &CLoaderDlg::OnConfigure);
  connect(about_, &QPushButton::clicked, this, &CLoaderDlg::OnAbout);

  // Opening.
  flash_->setEnabled(false);
  run_->setEnabled(false);
  worker_ = std::make_unique<SerialThread>(
      flags_, *this, [this] { return WindowJobChoices(settings_.Snapshot()); });
  const DownloadSettings& loaded = startup.settings;
  settings_.Update([&](DownloadSettings& s) { s = loaded; });
  ShowRunButtonText(loaded.Address);
  for (const std::string& line : OpeningLines(loaded.Port, loaded.Baud)) AddStatusLine(line);
  ShowFilePath();
  LayOutFlashMap();
  RestoreWindowSize();
  exit_->setFocus();
  if (startup.unattended) {
    flags_.m_nAutoMode = kAutoModeUnattended;
    UpdateFileWatch();  // an unattended window does one job
    worker_->SetProbeTimeLimit(UnattendedProbeTimeLimit(std::cerr));
    OnStart();
  }
}

CLoaderDlg::~CLoaderDlg() {
  watcher_.reset();
  {
    std::lock_guard lock(callMutex_);
    ended_ = true;
  }
  callDone_.notify_all();
  // The worker's end code ends an unattended run as the console's does:
  // after the job and its Run step. Closed by the user, the window stops
  // the worker at once.
  if (endedByWorker_) {
    flags_.WaitForWindDown(kWindDownLimit);
  }
  worker_.reset();
}

// ---- What the worker does to the window ----

void CLoaderDlg::AddStatusLine(const std::string& text) {
  CallOnWindowThread([&] {
    auto* line = new QListWidgetItem(QString::fromStdString(text), statusList_);
    line->setToolTip(line->text());
    const int added = statusList_->count() - 1;
    statusList_->scrollToItem(statusList_->item(added > 3 ? added - 3 : added),
                              QAbstractItemView::PositionAtTop);
  });
}

void CLoaderDlg::SetProgressRange(int upper) {
  // An empty range would turn the bar into an endlessly animated busy
  // indicator; an empty bar shows the same and costs nothing.
  CallOnWindowThread([&] {
    if (!progressHeld_) progress_->setRange(0, std::max(upper, 1));
  });
}

void CLoaderDlg::SetProgressPos(int pos) {
  CallOnWindowThread([&] {
    // The worker empties the bar as the session ends; the window keeps
    // the job's end in view instead.
    if (progressHeld_) return;
    progress_->setValue(std::clamp(pos, progress_->minimum(), progress_->maximum()));
    if (step_ == Step::Write) {
      const std::chrono::duration<double> writing = std::chrono::steady_clock::now() - writeBegan_;
      jobStatus_->setText(QString::fromStdString(WriteRateText(
          static_cast<std::uint32_t>(progress_->value()), bytesToWrite_, writing.count())));
    }
  });
}

void CLoaderDlg::ShowMessage(const std::string& text) {
  CallOnWindowThread([&] { ShowWarning(this, text); });
}

void CLoaderDlg::ReportUnattended(const std::string& text) {
  std::cerr << text << '\n';
}

void CLoaderDlg::EndDialog(int code) {
  CallOnWindowThread([&] {
    endedByWorker_ = endedByWorker_ || !Ended();
    done(code);
  });
}

void CLoaderDlg::StageReached(WorkerStage stage) {
  CallOnWindowThread([&] {
    switch (stage) {
      case WorkerStage::SessionOpened:
        startEnabled_ = false;
        progressHeld_ = false;
        progress_->setPalette(palette());
        progress_->setValue(0);
        ShowStep(Step::Probe);
        EnableRunButton(false);
        configure_->setEnabled(false);
        mapTimer_->start();
        break;
      case WorkerStage::SessionEnded:
        mapTimer_->stop();
        ShowFlashMap();
        startEnabled_ = true;
        ShowStep(Step::Idle);
        LockFileChoice(false);
        flash_->setEnabled(false);
        EnableRunButton(true);
        configure_->setEnabled(true);
        QMetaObject::invokeMethod(this, &CLoaderDlg::StartRebuiltFile, Qt::QueuedConnection);
        break;
      case WorkerStage::SessionNotOpened:
        mapTimer_->stop();
        ShowStep(Step::Idle);
        LockFileChoice(false);
        QMetaObject::invokeMethod(this, &CLoaderDlg::StartRebuiltFile, Qt::QueuedConnection);
        break;
      case WorkerStage::RunNotOpened:
        EnableRunButton(true);
        break;
      case WorkerStage::ProgramStarted:
        EnableRunButton(false);
        break;
    }
  });
}

void CLoaderDlg::EnableRunButton(bool on) {
  run_->setEnabled(on && !runLocked_);
}

void CLoaderDlg::PassStarted(JobPass pass, int total) {
  CallOnWindowThread([&] {
    switch (pass) {
      case JobPass::MassErase:
      case JobPass::Erase:
        ShowStep(Step::Erase);
        break;
      case JobPass::Write:
        bytesToWrite_ = static_cast<std::uint32_t>(std::max(total, 0));
        writeBegan_ = std::chrono::steady_clock::now();
        ShowStep(Step::Write);
        break;
      case JobPass::Verify:
        ShowStep(Step::Verify);
        break;
    }
  });
}

void CLoaderDlg::ShowStep(Step step) {
  if (step == Step::Probe) {
    wrote_ = false;
    verified_ = false;
    bytesToWrite_ = 0;
    stop_->setEnabled(true);
  } else if (step_ == Step::Probe && step != Step::Idle) {
    jobBegan_ = std::chrono::steady_clock::now();
  }
  wrote_ = wrote_ || step == Step::Write;
  verified_ = verified_ || step == Step::Verify;
  step_ = step;
  if (!progressHeld_) progress_->setFormat(ProgressFormat(step));
  if (step == Step::Probe) {
    waitBegan_ = std::chrono::steady_clock::now();
    waitTimer_->start();
    ShowWaitTime();
  } else {
    waitTimer_->stop();
    if (step != Step::Write) jobStatus_->clear();
  }
  // Once the job is over there is nothing left to stop: a way out asked
  // about meanwhile has its answer.
  if (closeQuestion_ && !HalfWritten()) closeQuestion_->done(QMessageBox::No);
  UpdateStartButton();
}

void CLoaderDlg::ShowWaitTime() {
  const DownloadSettings s = settings_.Snapshot();
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - waitBegan_);
  // Under the bar the clause is a sentence of its own.
  QString text = QString::fromStdString(WaitingText(s.Port, s.Baud, waited));
  text[0] = text[0].toUpper();
  jobStatus_->setText(text + '.');
}

void CLoaderDlg::HoldProgress(const QString& format, const QColor* chunk) {
  progressHeld_ = true;
  progress_->setFormat(format);
  QPalette look = palette();
  if (chunk) look.setColor(QPalette::Highlight, *chunk);
  progress_->setPalette(look);
}

void CLoaderDlg::Stopped(BoardState /*state*/) {
  // The status line says what the board holds; the bar, where it stopped.
  CallOnWindowThread([&] {
    const bool begun = step_ != Step::Probe && step_ != Step::Idle;
    HoldProgress(begun ? QStringLiteral("Stopped at %p%") : QStringLiteral("Stopped"),
                 &kStoppedChunk);
    // A Run step stopped between sessions has no session end to follow.
    if (step_ != Step::Idle) ShowStep(Step::Ended);
  });
}

void CLoaderDlg::PagesMapped(const PageMap& pages) {
  std::lock_guard lock(pagesMutex_);
  pages_.Map(pages);
}

void CLoaderDlg::PageStepped(std::uint32_t page, PageStep step) {
  std::lock_guard lock(pagesMutex_);
  pages_.Step(page, step);
}

void CLoaderDlg::ShowFlashMap() {
  std::lock_guard lock(pagesMutex_);
  if (pages_.Revision() != flashMap_->Shown().Revision()) flashMap_->Show(pages_);
}

void CLoaderDlg::LayOutFlashMap() {
  const DownloadSettings s = settings_.Snapshot();
  const std::optional<ProtectionMask> protection =
      IsYes(s.Protect) ? std::optional(ProtectionMask::FromU64(s.Mask)) : std::nullopt;
  FlashLayout layout = LayOutFlash(PartDatabase(s.PartDbPath), s.Part, protection);
  {
    std::lock_guard lock(pagesMutex_);
    pages_.SetLayout(std::move(layout));
  }
  ShowFlashMap();
  // Another part may have more or fewer rows.
  flashMap_->updateGeometry();
}

void CLoaderDlg::JobEnded(bool succeeded, std::uint32_t bytes) {
  CallOnWindowThread([&] {
    ShowFlashMap();
    // A board left half written must not be started; a job that succeeds
    // frees the run button again.
    runLocked_ = !succeeded;
    if (!succeeded) run_->setEnabled(false);
    if (succeeded) {
      HoldProgress(QStringLiteral("Done"), nullptr);
      progress_->setValue(progress_->maximum());
    } else {
      HoldProgress(QStringLiteral("Failed at %p%"), &kFailedChunk);
    }
    ShowStep(Step::Ended);
    if (succeeded && (wrote_ || verified_)) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - jobBegan_);
      // A job that wrote counts what it sent; one that only verified, the
      // file's bytes it compared.
      AddStatusLine(JobSummaryLine(jobFile_.substr(jobFile_.rfind('/') + 1),
                                   wrote_ ? bytesToWrite_ : bytes, elapsed, wrote_, verified_));
    }
  });
}

void CLoaderDlg::done(int code) {
  SaveWindowSize();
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

bool CLoaderDlg::HalfWritten() const {
  return step_ == Step::Erase || step_ == Step::Write;
}

void CLoaderDlg::CloseByUser(int code) {
  if (HalfWritten()) {
    QMessageBox question(QMessageBox::Question, windowTitle(),
                         QString::fromLatin1(kHalfWrittenQuestion),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::No);
    closeQuestion_ = &question;
    const int answer = question.exec();
    closeQuestion_ = nullptr;
    if (answer != QMessageBox::Yes) return;
  }
  done(code);
}

bool CLoaderDlg::StartIsDefault() const {
  return step_ == Step::Idle && startEnabled_ && !settings_.Snapshot().File.empty();
}

void CLoaderDlg::UpdateStartButton() {
  const bool working = step_ != Step::Idle;
  QPushButton* shown = working ? stop_ : start_;
  QPushButton* hidden = working ? start_ : stop_;
  // The focus stays in the place, so Space there presses what is shown.
  const bool hadFocus = start_->hasFocus() || stop_->hasFocus();
  shown->show();
  if (hadFocus) shown->setFocus();
  hidden->hide();
  start_->setEnabled(startEnabled_);
  start_->setDefault(StartIsDefault());
}

void CLoaderDlg::OnEnter(bool onFileBoxOrList) {
  // Enter that no focused button takes presses the default button; without
  // one, on the file box or the status list it is the window's OK, and on
  // Exit it does nothing.
  if (StartIsDefault()) {
    start_->click();
  } else if (onFileBoxOrList) {
    accept();
  }
}

void CLoaderDlg::OnStart() {
  StartJob(nullptr);
}

void CLoaderDlg::StartJob(JobHexFileReading* rebuilt) {
  const DownloadSettings settings = settings_.Snapshot();
  jobFile_ = settings.File;
  if (!ReadJobFile(settings, rebuilt)) return;
  LockFileChoice(true);
  flags_.RequestSession();
  worker_->Resume();
}

bool CLoaderDlg::ReadJobFile(const DownloadSettings& settings, JobHexFileReading* rebuilt) {
  const RecordedStart start =
      CheckStartWithRecords(settings, WindowJobChoices(settings), *this, rebuilt);
  if (!start.Ok()) {
    RefuseStart(start.file.Ok() ? start.refusal.message : start.file.problem->Message(),
                start.file.Ok() ? start.refusal.status : start.file.problem->endCode);
    return false;
  }
  worker_->SetReadFile(start.file.file);
  worker_->SetJobRecords(start.records);
  return true;
}

void CLoaderDlg::RefuseStart(const std::string& message, int code) {
  AddStatusLine(message);
  if (flags_.m_nAutoMode.load() == kAutoModeUnattended) {
    ReportUnattended(message);
    // Start may run before the window's event loop does: the end code
    // waits for it.
    QMetaObject::invokeMethod(
        this, [this, code] { EndDialog(code); }, Qt::QueuedConnection);
  } else {
    ShowWarning(this, message);
  }
}

void CLoaderDlg::UpdateFileWatch() {
  const DownloadSettings s = settings_.Snapshot();
  const bool on = IsYes(s.Watch) && !s.File.empty() && flags_.m_nAutoMode.load() == 0;
  if (on && watcher_ && watchedFile_ == s.File) return;
  StopFileWatch();
  if (!on) return;
  watchedFile_ = s.File;
  // The watch's thread hands each whole version to the window's thread
  // through arrived_, under its own lock; a call still queued when the
  // window goes is dropped with it.
  const JobChoices choices = WindowJobChoices(s);
  JobFileRead read = [choices] {
    return ReadJobHexFile(choices.file, PartBytes(choices.partDbPath, choices.part),
                          choices.loadAddress, choices.rawBinaryHint);
  };
  const std::uint64_t armed = ++watchesArmed_;
  watcher_ = std::make_unique<RebuiltFileWatcher>(
      s.File, std::move(read),
      [this](JobHexFileReading reading) {
        {
          std::lock_guard lock(arrivedMutex_);
          arrived_ = std::move(reading);
        }
        QMetaObject::invokeMethod(this, &CLoaderDlg::OnFileRebuilt, Qt::QueuedConnection);
      },
      [this, armed] {
        QMetaObject::invokeMethod(
            this, [this, armed] { OnFileWatchFailed(armed); }, Qt::QueuedConnection);
      });
  if (!watcher_->Ok()) {
    AddStatusLine("Can not re-flash when the file changes: " + watcher_->Error());
    watcher_.reset();
  }
}

void CLoaderDlg::StopFileWatch() {
  watcher_.reset();
  // The old watch's thread has ended; a version it handed over that the
  // window has not taken yet is the old file's, and goes with it: a call
  // still queued finds nothing.
  {
    std::lock_guard lock(arrivedMutex_);
    arrived_.reset();
  }
  rebuilt_.reset();
}

void CLoaderDlg::OnFileWatchFailed(std::uint64_t armed) {
  // A watch ended or replaced meanwhile is no longer the user's.
  if (!watcher_ || armed != watchesArmed_) return;
  StopFileWatch();
  AddStatusLine("Re-flash when the file changes has stopped: " + WatchFailedText(watchedFile_) +
                ". Choose the file again to watch it anew.");
}

void CLoaderDlg::OnFileRebuilt() {
  std::optional<JobHexFileReading> reading;
  {
    std::lock_guard lock(arrivedMutex_);
    reading.swap(arrived_);
  }
  if (!watcher_ || !reading) return;  // the watch was turned off meanwhile
  rebuilt_ = std::make_unique<JobHexFileReading>(std::move(*reading));
  StartRebuiltFile();
}

void CLoaderDlg::StartRebuiltFile() {
  // The window itself runs modally; a dialog of its own over it holds the
  // job back until it closes.
  const QWidget* modal = QApplication::activeModalWidget();
  if (!rebuilt_ || step_ != Step::Idle || !startEnabled_ || (modal && modal != this)) return;
  const std::unique_ptr<JobHexFileReading> version = std::move(rebuilt_);
  const std::string name = std::filesystem::path(watchedFile_).filename().string();
  AddStatusLine(name + " changed: reset the board into its boot loader.");
  StartJob(version.get());
}

void CLoaderDlg::OnStop() {
  // The worker ends the wait or the job at its next packet, says what the
  // board holds and closes the port; the session's end brings Start back.
  flags_.stop.Request();
  stop_->setEnabled(false);
}

void CLoaderDlg::OnRun() {
  flags_.stop.Clear();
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
  dialog.setNameFilters(
      {QStringLiteral("Program files (*.hex *.ihx *.elf *.axf *.out *.srec *.s19 *.s28 *.s37 "
                      "*.mot *.bin)"),
       QStringLiteral("Intel HEX (*.hex *.ihx)"), QStringLiteral("ELF (*.elf *.axf *.out)"),
       QStringLiteral("S-records (*.srec *.s19 *.s28 *.s37 *.mot)"),
       QStringLiteral("Raw binary (*.bin)"), QStringLiteral("All Files (*)")});
  dialog.selectFile(QString::fromStdString(name));
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    ChooseFile(dialog.selectedFiles().constFirst().toStdString());
  }
  ShowFilePath();
  QMetaObject::invokeMethod(this, &CLoaderDlg::StartRebuiltFile, Qt::QueuedConnection);
}

void CLoaderDlg::ChooseFile(const std::string& file) {
  const bool changed = file != settings_.Snapshot().File;
  settings_.Update([&](DownloadSettings& s) {
    s.File = file;
    s.RecentFiles = AddRecentFile(s.RecentFiles, file);
  });
  const DownloadSettings chosen = settings_.Snapshot();
  if (!SaveSettings(chosen, kSavedByFileChoice)) {
    AddStatusLine(UnsavedSettingsLine(chosen.SettingsPath));
  }
  ShowFilePath();
  // What the last job did to the old file's pages tells nothing of the new one.
  if (changed) {
    {
      std::lock_guard lock(pagesMutex_);
      pages_.Forget();
    }
    ShowFlashMap();
  }
}

std::string CLoaderDlg::DroppedFile(const QMimeData* mime) const {
  // While a session runs the file stays as Start found it.
  if (!fileBox_->isEnabled() || mime == nullptr || !mime->hasUrls()) return {};
  const QList<QUrl> urls = mime->urls();
  if (urls.size() != 1 || !urls.constFirst().isLocalFile()) return {};
  return urls.constFirst().toLocalFile().toStdString();
}

void CLoaderDlg::dragEnterEvent(QDragEnterEvent* event) {
  // Any local file: the job's own reading judges what it holds.
  if (!DroppedFile(event->mimeData()).empty()) event->acceptProposedAction();
}

void CLoaderDlg::dropEvent(QDropEvent* event) {
  const std::string file = DroppedFile(event->mimeData());
  if (file.empty()) return;
  event->acceptProposedAction();
  ChooseFile(file);
}

void CLoaderDlg::OnConfigure() {
  CSheetConfig sheet(settings_, this);
  DownloadSettings s = settings_.Snapshot();
  const DownloadSettings opened = s;
  const HelpSettings help = ReadHelpSettings(s.SettingsPath, s.ProgramDir);

  sheet.Comms().m_strPort = s.Port;
  sheet.Comms().m_strBaud = s.Baud;
  CPageFlash& commands = sheet.Commands();
  commands.m_strMassErase = s.MassErase;
  commands.m_strProgram = s.Program;
  commands.m_strVerify = s.Verify;
  commands.m_strProtect = s.Protect;
  commands.m_strPack = s.Pack;
  commands.m_strOnlyChanged = s.OnlyChanged;
  commands.m_strWatch = s.Watch;
  commands.m_strAutorun = s.Autorun;
  commands.m_strLogFile = s.LogFile;
  commands.m_strSerialAddress = s.SerialAddress;
  commands.m_strSerialCounter = s.SerialCounter;
  commands.m_strSerialFormat = s.SerialFormat;
  commands.m_strLoadAddress = s.LoadAddress;
  CPageProt* protection = sheet.Protection();
  if (protection) {
    protection->m_strKey0 = s.Key0;
    protection->m_mask = ProtectionMask::FromU64(s.Mask);
  }
  // The remembered page and the run address are read from the file again.
  DownloadSettings stored = s;
  ReloadSettings(stored, kReadBySheet);
  sheet.SetRememberedPage(stored.PropertyPage);
  settings_.Update([&](DownloadSettings& d) { d.Address = stored.Address; });
  commands.m_nAddress = stored.Address;
  ShowFilePath();
  sheet.SetStartPage(sheet.RememberedPage());
  const bool accepted = sheet.exec() == QDialog::Accepted;
  // A rebuild that came while the sheet was open starts once it has closed.
  QMetaObject::invokeMethod(this, &CLoaderDlg::StartRebuiltFile, Qt::QueuedConnection);
  if (!accepted) return;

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
  s.OnlyChanged = commands.m_strOnlyChanged;
  s.Watch = commands.m_strWatch;
  s.Autorun = commands.m_strAutorun;
  s.Address = commands.m_nAddress;
  s.LogFile = commands.m_strLogFile;
  s.SerialAddress = commands.m_strSerialAddress;
  s.SerialCounter = commands.m_strSerialCounter;
  s.SerialFormat = commands.m_strSerialFormat;
  s.LoadAddress = commands.m_strLoadAddress;
  if (protection) {
    s.Key0 = protection->m_strKey0;
    s.Mask = protection->m_mask.ToU64();
  }
  Profile file = Profile::Edit(s.SettingsPath);
  const bool settingsPut = PutSettings(file, s, kSavedBySheet);
  const bool helpPut = PutHelpSettings(file, help);
  const bool saved = file.Save() && settingsPut && helpPut;
  settings_.Update([&](DownloadSettings& d) { d = s; });

  AddStatusLine(ConnectLine(s.Port, s.Baud) + " Click Start.");
  if (!saved) AddStatusLine(UnsavedSettingsLine(s.SettingsPath));
  EnableRunButton(false);
  ShowRunButtonText(s.Address);
  UpdateFileWatch();
  // The map keeps the last job's pages unless the part or its protection changed.
  if (s.Part != opened.Part || s.Protect != opened.Protect || s.Mask != opened.Mask) {
    LayOutFlashMap();
  }
}

void CLoaderDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CLoaderDlg::OnHelp() {
  const DownloadSettings s = settings_.Snapshot();
  const std::string failure = OpenHelpPage(s.SettingsPath, s.ProgramDir, kMainHelpPage);
  if (!failure.empty()) ShowWarning(this, failure);
}

void CLoaderDlg::ShowRunButtonText(int address) {
  run_->setText(address == 1 ? QStringLiteral("Reset") : QStringLiteral("Run"));
}

void CLoaderDlg::LockFileChoice(bool locked) {
  browse_->setEnabled(!locked);
  fileBox_->setEnabled(!locked);
}

void CLoaderDlg::ShowFilePath() {
  const DownloadSettings s = settings_.Snapshot();
  fileBox_->clear();
  for (const std::string& file : RecentFileList(s.RecentFiles)) {
    fileBox_->addItem(QString::fromStdString(file));
  }
  fileBox_->setEditText(QString::fromStdString(s.File));
  UpdateStartButton();
  UpdateFileWatch();
}

void CLoaderDlg::CopyStatusLines(bool selectedOnly) const {
  QStringList lines;
  for (int i = 0; i < statusList_->count(); ++i) {
    const QListWidgetItem* line = statusList_->item(i);
    if (!selectedOnly || line->isSelected()) lines << line->text();
  }
  QGuiApplication::clipboard()->setText(lines.join('\n') + '\n');
}

void CLoaderDlg::ShowStatusListMenu(const QPoint& at) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("StatusListMenu"));
  QAction* copy = menu.addAction(QStringLiteral("&Copy"), this, [this] { CopyStatusLines(true); });
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(!statusList_->selectedItems().isEmpty());
  menu.addAction(QStringLiteral("Copy &all"), this, [this] { CopyStatusLines(false); });
  menu.exec(statusList_->viewport()->mapToGlobal(at));
}

bool CLoaderDlg::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == fileBox_ || watched == statusList_) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      OnEnter(true);
      return true;
    }
    // Ctrl+C copies the selected lines, or all of them when none is.
    if (watched == statusList_ && key->matches(QKeySequence::Copy)) {
      CopyStatusLines(!statusList_->selectedItems().isEmpty());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CLoaderDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_F1:
      OnHelp();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      OnEnter(false);
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void CLoaderDlg::RestoreWindowSize() {
  const std::string file = settings_.Snapshot().SettingsPath;
  const QSize saved(ProfileGetInt(file, kWindowSection, "Width", 0),
                    ProfileGetInt(file, kWindowSection, "Height", 0));
  if (saved.isValid() && !saved.isEmpty()) resize(saved.expandedTo(minimumSize()));
  openedSize_ = size();
}

void CLoaderDlg::SaveWindowSize() {
  // Only a size the user changed is written, so a run that only opens and
  // closes the window leaves the file alone.
  if (Ended() || size() == openedSize_) return;
  const std::string file = settings_.Snapshot().SettingsPath;
  ProfileWriteString(file, kWindowSection, "Width", std::to_string(width()));
  ProfileWriteString(file, kWindowSection, "Height", std::to_string(height()));
}

void CLoaderDlg::contextMenuEvent(QContextMenuEvent* event) {
  // Linux desktops have no window menu to extend: the About entry lives in
  // the window's context menu.
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("WindowMenu"));
  menu.addAction(QStringLiteral("&About pelwick..."), this, &CLoaderDlg::OnAbout);
  menu.exec(event->globalPos());
}
