#include "app/Unit1.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "analysis/jobs.h"
#include "analysis/plan.h"
#include "analysis/whole_picture.h"
#include "app/about_text.h"
#include "app/contrast_stretch.h"
#include "app/error_text.h"
#include "app/memory_budget.h"
#include "app/qt_prompts.h"
#include "app/save_names.h"
#include "app/status_text.h"
#include "app/wait_cursor.h"
#include "app/zoom.h"
#include "core/sizes.h"
#include "compensate/compensate.h"
#include "core/error.h"
#include "geo/geo_picture.h"
#include "geo/geo_writer.h"
#include "geo/world_file.h"
#include "picture/picture_file.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

// The designed layout.
constexpr int kLeft = 299;
constexpr int kTop = 201;
constexpr int kOuterWidth = 487;
constexpr int kOuterHeight = 457;
// The top left corner is also the fixed origin of the zoom arithmetic in SetZoom, so the panes
// must really start there.
constexpr QRect kPaneBounds(32, 24, 401, 345);
// A fitted picture keeps the panes' left and top offsets free on every side.
constexpr QSize kFitMargin(32, 24);

// How often the status bar reads the progress of a command.
constexpr int kProgressInterval = 150;

// What the processing commands say when they cannot run.
constexpr const char* kNoPicture = "No picture is loaded; choose Load Image first";
constexpr const char* kNoRatioImage = "There is no ratio image of this picture; choose Ratio Image first";
constexpr const char* kNoDetection = "There is no shadow detection of this picture; choose Shadow Detect first";

// "MS Sans Serif" at 8 points, or the toolkit's default sans at 8 points
// where that family is not installed (a substitute would only look alike).
QFont WindowFont() {
  QFont font(QStringLiteral("MS Sans Serif"), 8);
  // QFontInfo names the family that was actually matched, while QFont repeats the one asked for; a
  // difference means a substitute was chosen.
  if (QFontInfo(font).family().compare(font.family(), Qt::CaseInsensitive) != 0) {
    font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
  }
  return font;
}

// `pane` as a working pane of `width` x `height` pixels: format first, then a
// fresh gray palette for an 8-bit pane, then width, then height, so that the
// area the old and the new size share keeps its pixels and the rest is white.
Bitmap PreparedWorkingPane(Bitmap pane, PixelFormat format, int width, int height) {
  // `pane` is a copy, so the pane on the screen is untouched until the caller hands the result to
  // SetPicture.
  pane.SetPixelFormat(format);
  if (format == PixelFormat::Indexed8) pane.SetPalette(MakeGrayPalette());
  pane.SetWidth(width);
  pane.SetHeight(height);
  return pane;
}

// An 8-bit picture as 24-bit pixels, each index looked up in its palette.
// Detection reads the picture as blue, green, red.
Bitmap AsBgr24(const Bitmap& picture) {
  if (picture.Format() == PixelFormat::Bgr24) return picture;
  Bitmap colour(picture.Width(), picture.Height(), PixelFormat::Bgr24);
  const LogicalPalette& palette = picture.Palette();
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* in = picture.Row(y);
    std::uint8_t* out = colour.Row(y);
    for (int x = 0; x < picture.Width(); ++x, out += 3) {
      // The entry's colours go out in reverse order of their usual naming: an entry with red 10,
      // green 20 and blue 30 is written as the bytes 30, 20, 10.
      const PaletteEntry& entry = palette.entries[in[x]];
      out[0] = entry.blue;
      out[1] = entry.green;
      out[2] = entry.red;
    }
  }
  return colour;
}

// Options that tell `progress` each pass.
AnalysisOptions Reporting(const std::shared_ptr<CommandProgress>& progress) {
  return {.progress = CommandProgress::Reporter(progress)};
}

}  // namespace

// The null prompts make the other constructor create Qt's file dialogs and message box.
TForm1::TForm1(QWidget* parent) : TForm1(nullptr, nullptr, nullptr, parent) {}

TForm1::TForm1(std::unique_ptr<PictureDialog> openDialog, std::unique_ptr<PictureDialog> saveDialog,
               std::unique_ptr<ErrorDisplay> errorDisplay, QWidget* parent, std::unique_ptr<PictureDialog> maskDialog)
    : QMainWindow(parent),
      OpenPictureDialog1(std::move(openDialog)),
      SavePictureDialog1(std::move(saveDialog)),
      SaveMaskDialog1(std::move(maskDialog)),
      errorDisplay_(std::move(errorDisplay)),
      pixelBudget_(WindowPixelBudget(PhysicalMemoryBytes())) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromLatin1(kApplicationTitle));
  setFont(WindowFont());
  move(kLeft, kTop);
  resize(kOuterWidth, kOuterHeight);
  setAcceptDrops(true);
  BuildPanes();
  BuildMenu();
  StatusBar1 = new WindowStatusBar(this);
  setStatusBar(StatusBar1);
  connect(StatusBar1->CancelButton(), &QPushButton::clicked, this, [this] { Cancel1Click(StatusBar1->CancelButton()); });
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(kProgressInterval);
  connect(progressTimer_, &QTimer::timeout, this, [this] { ShowProgress(); });
  // The readout follows the picture when the wheel or the scroll bars move it.
  for (QScrollBar* bar : {clientArea_->horizontalScrollBar(), clientArea_->verticalScrollBar()}) {
    connect(bar, &QScrollBar::valueChanged, this, [this] { ShowPixelAtPointer(); });
  }
  FitClientArea();
  UpdateViewCommands();
  if (!SaveMaskDialog1) {
    SaveMaskDialog1 = std::make_unique<QtPictureDialog>(this, QtPictureDialog::Mode::SaveMask);
  }
  if (!OpenPictureDialog1) {
    OpenPictureDialog1 = std::make_unique<QtPictureDialog>(this, QtPictureDialog::Mode::Open);
  }
  if (!SavePictureDialog1) {
    SavePictureDialog1 = std::make_unique<QtPictureDialog>(this, QtPictureDialog::Mode::Save);
  }
  if (!errorDisplay_) errorDisplay_ = std::make_unique<MessageBoxErrorDisplay>(this);
}

TForm1::~TForm1() = default;

void TForm1::BuildPanes() {
  clientArea_ = new QScrollArea(this);
  clientArea_->setFrameShape(QFrame::NoFrame);
  // The window sizes and places the pane area itself (PlacePanes).
  clientArea_->setWidgetResizable(false);
  clientArea_->setBackgroundRole(QPalette::Button);
  paneArea_ = new QWidget;
  paneArea_->setBackgroundRole(QPalette::Button);
  paneArea_->setAutoFillBackground(true);

  // Created in drawing order: a later sibling is drawn over the earlier ones.
  auto makePane = [this](const char* name) {
    auto* pane = new ImagePane(paneArea_);
    pane->setObjectName(QString::fromLatin1(name));
    pane->setGeometry(kPaneBounds);
    pane->SetAutoSize(true);
    pane->setMouseTracking(true);
    pane->installEventFilter(this);
    return pane;
  };
  ImgOriginal = makePane("ImgOriginal");
  ImgS_Detect = makePane("ImgS_Detect");
  ImgS_Com = makePane("ImgS_Com");
  ImgGray = makePane("ImgGray");
  ImgRatio = makePane("ImgRatio");
  ImgDetail = makePane("ImgDetail");
  ImgEdge = makePane("ImgEdge");

  clientArea_->setWidget(paneArea_);
  setCentralWidget(clientArea_);
  paneArea_->setMouseTracking(true);
  paneArea_->installEventFilter(this);
  clientArea_->viewport()->installEventFilter(this);
}

void TForm1::BuildMenu() {
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  setMenuBar(MainMenu1);

  File1 = MainMenu1->addMenu(QStringLiteral("File"));
  File1->setObjectName(QStringLiteral("File1"));
  auto addCommand = [this](QWidget* place, const char* name, const char* caption, void (TForm1::*handler)(QObject*)) {
    auto* item = new QAction(QString::fromLatin1(caption), place);
    item->setObjectName(QString::fromLatin1(name));
    place->addAction(item);
    connect(item, &QAction::triggered, this, [this, item, handler] { (this->*handler)(item); });
    return item;
  };
  LoadImage1 = addCommand(File1, "LoadImage1", "Load Image", &TForm1::LoadImage1Click);
  SaveImage1 = addCommand(File1, "SaveImage1", "Save Image", &TForm1::SaveImage1Click);
  SaveCompensationImage1 =
      addCommand(File1, "SaveCompensationImage1", "Save Compensation Image", &TForm1::SaveCompensationImage1Click);
  SaveEdgeImage1 = addCommand(File1, "SaveEdgeImage1", "Save Edge Image", &TForm1::SaveEdgeImage1Click);
  SaveShadowMask1 = addCommand(File1, "SaveShadowMask1", "Save Shadow Mask...", &TForm1::SaveShadowMask1Click);
  N1 = File1->addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  Close1 = addCommand(File1, "Close1", "Close", &TForm1::Close1Click);
  // The keys every desktop program has for opening, saving and quitting.
  LoadImage1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  SaveImage1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  Close1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // These two sit on the menu bar itself and act as soon as they are clicked.
  RatioImage1 = addCommand(MainMenu1, "RatioImage1", "Ratio Image", &TForm1::RatioImage1Click);
  ShadowDetect1 = addCommand(MainMenu1, "ShadowDetect1", "Shadow Detect", &TForm1::ShadowDetect1Click);
  ShadowCompensate1 =
      addCommand(MainMenu1, "ShadowCompensate1", "Shadow Compensate", &TForm1::ShadowCompensate1Click);
  ShadowCompensate1->setEnabled(false);  // until a detection of the current picture exists
  View1 = MainMenu1->addMenu(QStringLiteral("View"));
  View1->setObjectName(QStringLiteral("View1"));
  Compare1 = addCommand(View1, "Compare1", "Compare", &TForm1::Compare1Click);
  Detail1 = addCommand(View1, "Detail1", "Detail", &TForm1::Detail1Click);
  BuildViewMenu();
  Help1 = MainMenu1->addMenu(QStringLiteral("Help"));
  Help1->setObjectName(QStringLiteral("Help1"));
  KeyboardShortcuts1 =
      addCommand(Help1, "KeyboardShortcuts1", "Keyboard Shortcuts", &TForm1::KeyboardShortcuts1Click);
  KeyboardShortcuts1->setShortcut(QKeySequence(Qt::Key_F1));
  About1 = addCommand(Help1, "About1", "About Shadow Detection", &TForm1::About1Click);
}

void TForm1::BuildViewMenu() {
  auto addView = [this](const char* name, const char* caption, const QKeySequence& key, auto action) {
    auto* item = new QAction(QString::fromLatin1(caption), View1);
    item->setObjectName(QString::fromLatin1(name));
    item->setShortcut(key);
    View1->addAction(item);
    connect(item, &QAction::triggered, this, action);
    return item;
  };
  View1->addSeparator();
  ShowOriginal1 = addView("ShowOriginal1", "Show Original", Qt::Key_1, [this] { ShowOnly(ImgOriginal); });
  ShowRatio1 = addView("ShowRatio1", "Show Ratio Image", Qt::Key_2, [this] { ShowOnly(ImgRatio); });
  ShowDetection1 = addView("ShowDetection1", "Show Detection", Qt::Key_3, [this] { ShowOnly(ImgS_Detect); });
  ShowCompensation1 =
      addView("ShowCompensation1", "Show Compensation", Qt::Key_4, [this] { ShowOnly(ImgS_Com); });
  StretchContrast1 = addView("StretchContrast1", "Stretch Contrast", Qt::Key_C, [this] {
    ApplyStretch();
    UpdateViewCommands();
  });
  StretchContrast1->setCheckable(true);
  ShadowOverlay1 = addView("ShadowOverlay1", "Shadow Overlay", Qt::Key_O, [this](bool on) {
    ImgOriginal->SetOverlayShown(on);
    if (on) ShowOnly(ImgOriginal);  // the overlay is drawn over the original
  });
  ShadowOverlay1->setCheckable(true);
  OverlayOpacity1 = View1->addMenu(QStringLiteral("Overlay Opacity"));
  OverlayOpacity1->setObjectName(QStringLiteral("OverlayOpacity1"));
  OpacityGroup1 = new QActionGroup(this);
  for (int percent : {25, 50, 75, 100}) {
    QAction* item = OverlayOpacity1->addAction(QString::number(percent) + QStringLiteral(" %"));
    item->setCheckable(true);
    item->setChecked(percent == 50);
    item->setData(percent);
    OpacityGroup1->addAction(item);
    connect(item, &QAction::triggered, this, [this, percent] { ImgOriginal->SetOverlayOpacity(percent / 100.0); });
  }
  View1->addSeparator();
  auto centre = [this] { return clientArea_->viewport()->rect().center(); };
  FitToWindow1 = addView("FitToWindow1", "Fit to Window", QKeySequence(Qt::CTRL | Qt::Key_0), [this](bool on) {
    shrinkOnly_ = false;
    if (on) FitToWindow();
  });
  FitToWindow1->setCheckable(true);
  ActualSize1 = addView("ActualSize1", "100 %", QKeySequence(Qt::CTRL | Qt::Key_1), [this, centre] { SetZoom(1, centre()); });
  ZoomIn1 = addView("ZoomIn1", "Zoom In", QKeySequence::ZoomIn, [this, centre] { SetZoom(ZoomedIn(zoom_), centre()); });
  ZoomIn1->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  ZoomOut1 = addView("ZoomOut1", "Zoom Out", QKeySequence::ZoomOut, [this, centre] { SetZoom(ZoomedOut(zoom_), centre()); });
  BuildMethodMenu();
}

void TForm1::BuildMethodMenu() {
  View1->addSeparator();
  DetectionMethod1 = View1->addMenu(QStringLiteral("Detection Method"));
  DetectionMethod1->setObjectName(QStringLiteral("DetectionMethod1"));
  MethodGroup1 = new QActionGroup(this);
  MethodGroup1->setObjectName(QStringLiteral("MethodGroup1"));
  auto addMethod = [this](const char* name, const char* caption) {
    QAction* item = DetectionMethod1->addAction(QString::fromLatin1(caption));
    item->setObjectName(QString::fromLatin1(name));
    item->setCheckable(true);
    MethodGroup1->addAction(item);
    return item;
  };
  SpecifiedMethod1 = addMethod("SpecifiedMethod1", "Specified");
  RobustMethod1 = addMethod("RobustMethod1", "Robust");
  SpecifiedMethod1->setChecked(true);
  connect(MethodGroup1, &QActionGroup::triggered, this, [this] { MethodChosen(); });
}

DetectionMethod TForm1::Method() const {
  return RobustMethod1->isChecked() ? DetectionMethod::kRobust : DetectionMethod::kHueRatio;
}

void TForm1::MethodChosen() {
  // Before the first load Shadow Detect stays as designed: it tells what is
  // missing. The method items are disabled while a command runs.
  if (!session_.HasPicture() || work_.Running()) return;
  ShadowDetect1->setEnabled(session_.DetectionPending(Method()));
}

// Stores plain pointers without taking ownership; Compare1Click and Detail1Click test them for
// null before use.
void TForm1::AttachDialogs(TCompareDlg* compare, TDetailDlg* detail) {
  compareDlg_ = compare;
  detailDlg_ = detail;
}

std::array<ImagePane*, 7> TForm1::PanesInDrawingOrder() const {
  return {ImgOriginal, ImgS_Detect, ImgS_Com, ImgGray, ImgRatio, ImgDetail, ImgEdge};
}

void TForm1::RunCommand(const std::function<void()>& command) {
  std::optional<std::string> error;
  try {
    command();
  } catch (...) {
    error = ErrorDisplayText(ErrorMessageOf(std::current_exception()));
  }
  FitClientArea();
  // The ratio pane may hold another picture now.
  ApplyStretch();
  UpdateViewCommands();
  if (error) errorDisplay_->ShowError(*error);
}

template <typename Result>
void TForm1::RunInBackground(const char* stage, std::shared_ptr<CommandProgress> progress,
                             std::function<Result()> work, std::function<void(Result)> apply) {
  enabledBefore_ = {RatioImage1->isEnabled(), ShadowDetect1->isEnabled(), ShadowCompensate1->isEnabled(),
                    SaveShadowMask1->isEnabled()};
  for (QAction* command : {LoadImage1, SaveImage1, SaveCompensationImage1, SaveEdgeImage1, SaveShadowMask1,
                           RatioImage1, ShadowDetect1, ShadowCompensate1}) {
    command->setEnabled(false);
  }
  // The commands' enabling restored after the work is that of the method
  // it started with.
  MethodGroup1->setEnabled(false);
  StatusBar1->ShowBusy(QString::fromLatin1(stage), progress->Measured());
  progress_ = std::move(progress);
  progressTimer_->start();
  work_.Start<Result>(std::move(work), [this, apply = std::move(apply)](const std::function<Result()>& result) {
    EndBusy();
    RunCommand([&] { apply(result()); });
  });
}

void TForm1::ShowProgress() {
  if (!progress_) return;
  const CommandProgress::Reading reading = progress_->Read();
  const int percent = static_cast<int>(100 * reading.done);
  if (!progress_->Measured()) {
    StatusBar1->ShowProgress(0, DurationText(reading.seconds) + " so far");
  } else if (!reading.pass.empty()) {
    StatusBar1->ShowProgress(percent, ProgressText(reading.pass, reading.seconds, reading.secondsLeft));
  }
}

void TForm1::EndBusy() {
  progressTimer_->stop();
  progress_.reset();
  StatusBar1->HideBusy();
  // Load Image and the saves of the designed window are never disabled.
  for (QAction* command : {LoadImage1, SaveImage1, SaveCompensationImage1, SaveEdgeImage1}) command->setEnabled(true);
  RatioImage1->setEnabled(enabledBefore_[0]);
  ShadowDetect1->setEnabled(enabledBefore_[1]);
  ShadowCompensate1->setEnabled(enabledBefore_[2]);
  SaveShadowMask1->setEnabled(enabledBefore_[3]);
  MethodGroup1->setEnabled(true);
}

void TForm1::Cancel1Click(QObject*) {
  if (!work_.Running()) return;
  // The work stops at its next report; its result, if it still comes, is
  // dropped.
  if (progress_) progress_->Cancel();
  work_.Cancel();
  EndBusy();
  UpdateViewCommands();
}

void TForm1::LoadImage1Click(QObject*) {
  if (work_.Running()) return;
  std::optional<std::string> path;
  // If the dialog fails, the error is shown and `path` stays empty, so the next line loads
  // nothing.
  RunCommand([&] { path = OpenPictureDialog1->Execute(); });
  if (path) LoadImageFile(*path);  // cancelled: nothing read, nothing changed
}

namespace {

// Reads the picture at `path` if it has at most `budget` pixels; a larger
// one is refused from its header, with the way to analyse it all the same.
geo::GeoPicture LoadWithinBudget(const std::string& path, std::int64_t budget) {
  // Just the size error is reworded; other failures of the load pass through unchanged to
  // RunCommand.
  try {
    return geo::LoadGeoPicture(path, {}, budget);
  } catch (const TooLargeError& error) {
    // The command line analyses a picture of any size, in stripes.
    throw Error(TooLargeForWindowText(error.what()));
  }
}

}  // namespace

void TForm1::LoadImageFile(const std::string& path) {
  if (work_.Running()) return;
  RunCommand([&] {
    // On entry, before the file is read: a file that cannot be read leaves
    // the previous picture on view.
    ImgOriginal->setVisible(true);
    for (ImagePane* pane : {ImgGray, ImgRatio, ImgS_Detect, ImgS_Com, ImgDetail, ImgEdge}) pane->setVisible(false);

    WaitCursor wait;
    geo::GeoPicture loaded = LoadWithinBudget(path, pixelBudget_);
    Bitmap& picture = loaded.picture;
    const int width = picture.Width();
    const int height = picture.Height();
    // Every allocation happens before the first pane changes, so a failure
    // leaves the panes, the size and the commands as they were.
    Bitmap gray = PreparedWorkingPane(ImgGray->Picture(), PixelFormat::Indexed8, width, height);
    Bitmap ratio = PreparedWorkingPane(ImgRatio->Picture(), PixelFormat::Indexed8, width, height);
    Bitmap detect = PreparedWorkingPane(ImgS_Detect->Picture(), PixelFormat::Bgr24, width, height);
    Bitmap compensation = PreparedWorkingPane(ImgS_Com->Picture(), PixelFormat::Bgr24, width, height);
    Bitmap edge = PreparedWorkingPane(ImgEdge->Picture(), PixelFormat::Indexed8, width, height);
    Bitmap detail = PreparedWorkingPane(ImgDetail->Picture(), PixelFormat::Indexed8, width, height);
    const bool eightBit = picture.Format() == PixelFormat::Indexed8;
    // An 8-bit picture is shown in the gray pane with its own palette.
    if (eightBit) gray = picture;

    ImgOriginal->SetPicture(std::move(picture));
    session_.ImageWidth = width;
    session_.ImageHeight = height;
    session_.ratioOfCurrentPicture = false;
    session_.detectionOfCurrentPicture = false;
    session_.compensationOfCurrentPicture = false;
    session_.path = path;
    StatusBar1->ShowDone("");
    session_.valid = std::move(loaded.valid);
    session_.georeference = std::move(loaded.georeference);
    ImgGray->SetPicture(std::move(gray));
    ImgRatio->SetPicture(std::move(ratio));
    ImgS_Detect->SetPicture(std::move(detect));
    ImgS_Com->SetPicture(std::move(compensation));
    ImgEdge->SetPicture(std::move(edge));
    ImgDetail->SetPicture(std::move(detail));
    ImgOriginal->SetOverlay(Bitmap());
    shadowShare_.clear();

    // The robust detection needs nothing but the picture.
    ShadowDetect1->setEnabled(Method() == DetectionMethod::kRobust);
    ShadowCompensate1->setEnabled(false);
    SaveShadowMask1->setEnabled(false);
    if (eightBit) {
      ImgGray->setVisible(true);
      ImgOriginal->setVisible(false);
    } else {
      RatioImage1->setEnabled(true);
    }
    // A new picture opens whole and in the middle of the window.
    ShowFitted();
  });
}

void TForm1::RatioImage1Click(QObject*) {
  if (work_.Running()) return;
  RunCommand([&] {
    if (!session_.HasPicture()) throw Error(kNoPicture);
    auto progress = std::make_shared<CommandProgress>(RatioImagePasses());
    RunInBackground<RatioResult>(
        "Computing the ratio image", progress,
        [original = ImgOriginal->Picture(), valid = session_.valid, how = Reporting(progress)] {
          return RatioImage(original, valid, how);
        },
        [this](RatioResult result) {
          ImgRatio->SetPicture(std::move(result.ratio));
          session_.colour = std::make_shared<const ColourPlanes>(std::move(result.colour));
          session_.ratioOfCurrentPicture = true;
          session_.ratioMethod = DetectionMethod::kHueRatio;
          ImgOriginal->setVisible(false);
          ImgGray->setVisible(false);
          ImgRatio->setVisible(true);
          for (ImagePane* pane : {ImgS_Detect, ImgS_Com, ImgDetail, ImgEdge}) pane->setVisible(false);
          RatioImage1->setEnabled(false);
          ShadowDetect1->setEnabled(true);
        });
  });
}

void TForm1::ShadowDetect1Click(QObject*) {
  if (work_.Running()) return;
  RunCommand([&] {
    if (!session_.HasPicture()) throw Error(kNoPicture);
    if (Method() == DetectionMethod::kRobust) {
      DetectRobustly();
    } else {
      DetectByHueRatio();
    }
  });
}

void TForm1::DetectByHueRatio() {
  if (!session_.HasHueRatio()) throw Error(kNoRatioImage);
  auto progress = std::make_shared<CommandProgress>(DetectionPasses());
  RunInBackground<DetectionResult>(
      "Detecting the shadows", progress,
      [original = AsBgr24(ImgOriginal->Picture()), ratio = ImgRatio->Picture(), colour = session_.colour,
       valid = session_.valid, how = Reporting(progress)] { return DetectShadows(original, ratio, *colour, valid, how); },
      [this](DetectionResult result) { ShowDetection(std::move(result), DetectionMethod::kHueRatio); });
}

void TForm1::DetectRobustly() {
  auto progress = std::make_shared<CommandProgress>(AnalysisPlan(DetectionMethod::kRobust));
  AnalysisOptions how = Reporting(progress);
  how.method = DetectionMethod::kRobust;
  how.pixelMetres = geo::PixelMetres(session_.georeference);
  RunInBackground<PictureAnalysis>(
      "Detecting the shadows", progress,
      [picture = AsBgr24(ImgOriginal->Picture()), valid = session_.valid, how]() mutable {
        // The window's own picture stays in its pane: this copy takes the detection.
        return AnalysePicture(std::move(picture), valid, how);
      },
      [this](PictureAnalysis result) {
        auto noColour = std::make_shared<const ColourPlanes>();  // allocated before any pane changes
        ShowDetection(std::move(result.detection), DetectionMethod::kRobust);
        // The ratio pane shows the darkness the robust detection decided
        // from. The colour planes of an earlier Ratio Image no longer go
        // with it: the default method needs Ratio Image again.
        ImgRatio->SetPicture(std::move(result.ratio));
        session_.colour = std::move(noColour);
        session_.ratioOfCurrentPicture = true;
        session_.ratioMethod = DetectionMethod::kRobust;
        ImgOriginal->setVisible(false);
        ImgGray->setVisible(false);
        RatioImage1->setEnabled(true);
      });
}

void TForm1::ShowDetection(DetectionResult result, DetectionMethod method) {
  Bitmap mask = MaskPicture(result.marks);
  std::string share = ShadowShareText(result.marks);
  ImgS_Detect->SetPicture(std::move(result.detection));
  session_.marks = std::move(result.marks);
  session_.detectionOfCurrentPicture = true;
  session_.detectionMethod = method;
  session_.compensationOfCurrentPicture = false;
  ImgOriginal->SetOverlay(std::move(mask));
  shadowShare_ = std::move(share);
  ImgEdge->setVisible(false);
  ImgRatio->setVisible(false);
  ImgS_Detect->setVisible(true);
  ImgS_Com->setVisible(false);
  ImgDetail->setVisible(false);
  RatioImage1->setEnabled(false);
  ShadowDetect1->setEnabled(false);
  ShadowCompensate1->setEnabled(true);
  SaveShadowMask1->setEnabled(true);
}

void TForm1::ShadowCompensate1Click(QObject*) {
  if (work_.Running()) return;
  RunCommand([&] {
    if (!session_.HasPicture()) throw Error(kNoPicture);
    if (!session_.detectionOfCurrentPicture) throw Error(kNoDetection);
    auto progress = std::make_shared<CommandProgress>(std::span<const CompensationStage>(kCompensationStages));
    CompensationOptions options;
    options.progress = CommandProgress::Reporter(progress);
    RunInBackground<CompensationResult>(
        "Compensating the shadows", progress,
        [original = AsBgr24(ImgOriginal->Picture()), marks = session_.marks, options] {
          return Compensate(original, marks, options);
        },
        [this](CompensationResult result) {
          ImgS_Com->SetPicture(std::move(result.compensated));
          ImgEdge->SetPicture(std::move(result.edges));
          ImgDetail->SetPicture(std::move(result.detail));
          session_.compensationOfCurrentPicture = true;
          for (ImagePane* pane : PanesInDrawingOrder()) pane->setVisible(pane == ImgS_Com);
        });
  });
}

// Hands over whatever the panes hold, without checking which stages have run for this picture.
void TForm1::Compare1Click(QObject*) {
  if (!compareDlg_) return;
  compareDlg_->Image1->SetPicture(ImgOriginal->Picture());
  compareDlg_->Image2->SetPicture(ImgRatio->Picture());
  compareDlg_->Image3->SetPicture(ImgS_Detect->Picture());
  compareDlg_->Image4->SetPicture(ImgS_Com->Picture());
  compareDlg_->open();
}

void TForm1::Detail1Click(QObject*) {
  if (!detailDlg_) return;
  detailDlg_->Image1->SetPicture(ImgDetail->Picture());
  detailDlg_->open();
}

void TForm1::ProposeSave(PictureDialog& dialog, const char* result, const std::string& extension) {
  const SaveProposal proposal = ProposedSave(session_.path, result, extension);
  dialog.Propose(proposal.folder, proposal.name);
}

void TForm1::SavePane(const ImagePane& pane, const char* result, geo::Overviews overviews) {
  if (work_.Running()) return;
  RunCommand([&] {
    // Before the first load a pane holds no picture; there is nothing to write.
    if (pane.Picture().Empty()) throw Error(kNoPicture);
    ProposeSave(*SavePictureDialog1, result, "bmp");
    const std::optional<std::string> path = SavePictureDialog1->Execute();
    if (!path) return;  // cancelled: nothing written
    WaitCursor wait;
    const geo::Georeference& georeference = session_.georeference;
    const bool placed = !georeference.Empty() && pane.Picture().Width() == session_.ImageWidth &&
                        pane.Picture().Height() == session_.ImageHeight;
    if (placed && geo::HasTiffExtension(*path)) {
      geo::SaveGeoPicture(*path, pane.Picture(), georeference, session_.valid, 0, overviews);
    } else {
      // The designed file, by the extension rule, with the world file that
      // places it beside it.
      SavePicture(*path, pane.Picture());
      if (placed) geo::WriteWorldFile(*path, georeference);
    }
    StatusBar1->ShowDone("Saved " + *path);
  });
}

void TForm1::SaveShadowMask1Click(QObject*) {
  RunCommand([&] {
    if (!session_.detectionOfCurrentPicture) throw Error(kNoDetection);
    const bool georeferenced = !session_.georeference.Empty();
    ProposeSave(*SaveMaskDialog1, "mask", ResultExtension(georeferenced, "png"));
    const std::optional<std::string> typed = SaveMaskDialog1->Execute();
    if (!typed) return;
    const std::string path = MaskPath(*typed, georeferenced);
    WaitCursor wait;
    geo::SaveGeoPicture(path, ImgOriginal->Overlay(), session_.georeference, session_.valid, 0,
                        geo::Overviews::kNearest);
    StatusBar1->ShowDone("Saved " + path);
  });
}

void TForm1::SaveImage1Click(QObject*) { SavePane(*ImgS_Detect, "shadows", geo::Overviews::kAveraged); }
void TForm1::SaveCompensationImage1Click(QObject*) {
  SavePane(*ImgS_Com, "compensated", geo::Overviews::kAveraged);
}
void TForm1::SaveEdgeImage1Click(QObject*) { SavePane(*ImgEdge, "edges", geo::Overviews::kNearest); }

void TForm1::About1Click(QObject*) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("About Shadow Detection"),
                  AboutText(QStringLiteral(SD_VERSION), QString::fromLatin1(qVersion())), QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("AboutBox"));
  box.setTextFormat(Qt::RichText);
  box.exec();
}

void TForm1::KeyboardShortcuts1Click(QObject*) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Keyboard Shortcuts"), ShortcutsText({File1, View1, Help1}),
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("ShortcutsBox"));
  box.setTextFormat(Qt::RichText);
  box.exec();
}

void TForm1::Close1Click(QObject*) { close(); }

void TForm1::FitClientArea() { PlacePanes(std::nullopt); }

void TForm1::PlacePanes(std::optional<QPointF> wanted) {
  QWidget* viewport = clientArea_->viewport();
  const QSize area = viewport->size();
  if (!session_.HasPicture()) {
    // The designed place: the panes at their corner, scrolling when the
    // visible pane reaches beyond the client area.
    QRect reach;
    for (const ImagePane* pane : PanesInDrawingOrder()) {
      if (!pane->isHidden()) reach |= pane->geometry();
    }
    const QSize minimum = reach.isNull() ? QSize() : QSize(reach.right() + 1, reach.bottom() + 1);
    paneArea_->resize(minimum.expandedTo(area));
    return;
  }
  const QSize picture = ImgOriginal->DrawnRect().size();
  const QPoint now = ImgOriginal->mapTo(viewport, QPoint());
  const QPointF at = wanted.value_or(QPointF(now));
  // Along one side: where the picture's corner sits in the pane area, the
  // pane area's length, and the scroll that puts the corner at `at` in the
  // viewport. The pane area reaches as far as that needs, so that a zoom
  // about the cursor holds its point even at the picture's edge; it is the
  // picture with its margins wherever the picture reaches beyond the view.
  struct Side {
    int corner, length, scroll;
  };
  auto side = [](int viewportLength, int pictureLength, int margin, double at) -> Side {
    // A margin's width of the picture (or all of it) stays on view.
    const int kept = std::min(pictureLength, margin);
    const int wantedCorner = std::clamp(static_cast<int>(std::lround(at)), kept - pictureLength, viewportLength - kept);
    // Left of its margin the picture scrolls; right of it, the pane area
    // holds the space before it.
    const int corner = std::max(wantedCorner, margin);
    const int scroll = corner - wantedCorner;
    return {corner, std::max(corner + pictureLength + margin, scroll + viewportLength), scroll};
  };
  const Side across = side(area.width(), picture.width(), kFitMargin.width(), at.x());
  const Side down = side(area.height(), picture.height(), kFitMargin.height(), at.y());
  for (ImagePane* pane : PanesInDrawingOrder()) pane->move(across.corner, down.corner);
  paneArea_->resize(across.length, down.length);
  clientArea_->horizontalScrollBar()->setValue(across.scroll);
  clientArea_->verticalScrollBar()->setValue(down.scroll);
}

ImagePane* TForm1::VisiblePane() const {
  const auto panes = PanesInDrawingOrder();
  // Searches from the end because a later pane covers the earlier ones; the result is null if all
  // are hidden.
  for (auto pane = panes.rbegin(); pane != panes.rend(); ++pane) {
    if (!(*pane)->isHidden()) return *pane;
  }
  return nullptr;
}

void TForm1::ShowOnly(ImagePane* shown) {
  for (ImagePane* pane : PanesInDrawingOrder()) pane->setVisible(pane == shown);
  FitClientArea();
  UpdateViewCommands();
}

void TForm1::UpdateViewCommands() {
  const bool idle = !work_.Running();
  ShowOriginal1->setEnabled(session_.HasPicture());
  ShowRatio1->setEnabled(session_.ratioOfCurrentPicture);
  ShowDetection1->setEnabled(session_.detectionOfCurrentPicture);
  if (idle) SaveShadowMask1->setEnabled(session_.detectionOfCurrentPicture);
  StatusBar1->ShowSize(session_.HasPicture() ? SizeText(session_.ImageWidth, session_.ImageHeight) : "");
  StatusBar1->ShowZoom(ZoomText(zoom_));
  StatusBar1->ShowShadowShare(session_.detectionOfCurrentPicture ? shadowShare_ : "");
  ShowCompensation1->setEnabled(session_.compensationOfCurrentPicture);
  StatusBar1->ShowStretch(StretchContrast1->isChecked() && VisiblePane() == ImgRatio);
  const geo::Georeference& place = session_.georeference;
  StatusBar1->ShowGeoreferenced(session_.HasPicture() && !place.Empty());
  StatusBar1->ShowCrs(session_.HasPicture() ? CrsName(place.crs.empty() ? place.controlPointCrs : place.crs) : "");
}

void TForm1::ApplyStretch() {
  const Bitmap& ratio = ImgRatio->Picture();
  if (!StretchContrast1->isChecked() || ratio.Empty() || ratio.Format() != PixelFormat::Indexed8) {
    ImgRatio->SetDisplayGrays({});
    return;
  }
  const bool ofPicture = session_.valid.Width() == ratio.Width() && session_.valid.Height() == ratio.Height();
  ImgRatio->SetDisplayGrays(StretchedGrays(StretchRange(ratio, ofPicture ? session_.valid : ValidityPlane())));
}

void TForm1::SetZoom(double zoom, QPoint anchor) {
  FitToWindow1->setChecked(false);
  QWidget* viewport = clientArea_->viewport();
  // The picture point under the anchor, in pixels of the picture, as drawn:
  // the drawn size is whole pixels.
  const QPointF corner = ImgOriginal->mapTo(viewport, QPoint());
  const QPointF before = DrawnScale();
  const QPointF point((anchor.x() - corner.x()) / before.x(), (anchor.y() - corner.y()) / before.y());
  zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
  for (ImagePane* pane : PanesInDrawingOrder()) pane->SetZoom(zoom_);
  const QPointF after = DrawnScale();
  PlacePanes(QPointF(anchor) - QPointF(point.x() * after.x(), point.y() * after.y()));
  ShowPixelAtPointer();
  UpdateViewCommands();
}

QPointF TForm1::DrawnScale() const {
  if (!session_.HasPicture()) return {zoom_, zoom_};
  const QSize drawn = ImgOriginal->DrawnRect().size();
  return {static_cast<double>(drawn.width()) / session_.ImageWidth,
          static_cast<double>(drawn.height()) / session_.ImageHeight};
}

void TForm1::FitToWindow() {
  FitToWindow1->setChecked(true);
  // A window not shown yet has no viewport to fit into: it fits once it is
  // shown and the viewport takes its size.
  if (!clientArea_->isVisible()) return;
  const QSize picture(session_.ImageWidth, session_.ImageHeight);
  const QSize area = clientArea_->viewport()->size();
  const double fitted = FitZoom(picture, area, kFitMargin);
  SetZoom(shrinkOnly_ ? std::min(1.0, fitted) : fitted, QPoint());
  CentrePanes();
  FitToWindow1->setChecked(true);
}

void TForm1::ShowFitted() {
  // Fitted as the window's size changes (it may not be shown yet), but a
  // small picture is not blown up.
  shrinkOnly_ = true;
  FitToWindow();
}

void TForm1::CentrePanes() {
  const QSize area = clientArea_->viewport()->size();
  const QSize picture = ImgOriginal->DrawnRect().size();
  PlacePanes(QPointF((area.width() - picture.width()) / 2.0, (area.height() - picture.height()) / 2.0));
}

void TForm1::ShowPixelAtPointer() {
  if (pointer_) {
    ShowPixelAt(*pointer_);
  } else {
    StatusBar1->ShowPixel("");
    StatusBar1->ShowMap("");
  }
}

void TForm1::ShowPixelAt(QPoint viewportPosition) {
  ImagePane* pane = VisiblePane();
  std::optional<QPoint> pixel;
  if (pane != nullptr && !pane->Picture().Empty()) {
    pixel = pane->PixelAt(pane->mapFrom(clientArea_->viewport(), viewportPosition));
  }
  // The validity is the current picture's: a pane of an earlier, larger
  // picture has none beyond it.
  const bool current = pixel && session_.HasPicture() && pixel->x() < session_.ImageWidth &&
                       pixel->y() < session_.ImageHeight;
  const ValidityPlane none;
  const ValidityPlane& valid = current ? session_.valid : none;
  StatusBar1->ShowPixel(pixel ? PixelText(pane->Picture(), valid, pixel->x(), pixel->y()) : "");
  StatusBar1->ShowMap(current ? MapText(session_.georeference, pixel->x(), pixel->y()) : "");
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  QWidget* viewport = clientArea_->viewport();
  if (watched == viewport) {
    if (event->type() == QEvent::Resize) {
      if (FitToWindow1->isChecked()) {
        FitToWindow();
      } else {
        PlacePanes(std::nullopt);
      }
    }
    return QMainWindow::eventFilter(watched, event);
  }
  auto* widget = static_cast<QWidget*>(watched);  // a pane or the pane area
  switch (event->type()) {
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      const QPoint anchor = widget->mapTo(viewport, wheel->position().toPoint());
      pointer_ = anchor;  // a plain wheel scrolls: the readout follows (ShowPixelAtPointer)
      if (!(wheel->modifiers() & Qt::ControlModifier) || wheel->angleDelta().y() == 0) break;
      SetZoom(wheel->angleDelta().y() > 0 ? ZoomedIn(zoom_) : ZoomedOut(zoom_), anchor);
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      dragging_ = true;
      dragStart_ = mouse->globalPosition().toPoint();
      scrollAtDragStart_ = {clientArea_->horizontalScrollBar()->value(), clientArea_->verticalScrollBar()->value()};
      viewport->setCursor(Qt::ClosedHandCursor);
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (dragging_) {
        const QPoint moved = mouse->globalPosition().toPoint() - dragStart_;
        clientArea_->horizontalScrollBar()->setValue(scrollAtDragStart_.x() - moved.x());
        clientArea_->verticalScrollBar()->setValue(scrollAtDragStart_.y() - moved.y());
      }
      // The pixel that holds the cursor's position, which need not be whole.
      const QPoint position(static_cast<int>(std::floor(mouse->position().x())),
                            static_cast<int>(std::floor(mouse->position().y())));
      pointer_ = widget->mapTo(viewport, position);
      ShowPixelAt(*pointer_);
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
      dragging_ = false;
      viewport->unsetCursor();
      return true;
    case QEvent::Leave:
      // The next move, over the pane or the area around it, places it again.
      pointer_.reset();
      StatusBar1->ShowPixel("");
      StatusBar1->ShowMap("");
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

namespace {

// The local file of the first address a drag carries, if it has one.
std::optional<std::string> DroppedFile(const QMimeData* data) {
  // Looks at the first address alone: if that is not a local file, the drag is refused even when
  // later ones are.
  if (data == nullptr || !data->hasUrls() || data->urls().isEmpty() || !data->urls().front().isLocalFile()) {
    return std::nullopt;
  }
  // encodeName gives the bytes the platform uses for file names, which is what the loader's
  // std::string path carries.
  return QFile::encodeName(data->urls().front().toLocalFile()).toStdString();
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // An enter event that is not accepted tells the source that nothing can be dropped here, so a
  // running command blocks a load from the start.
  if (!work_.Running() && DroppedFile(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::optional<std::string> path = DroppedFile(event->mimeData());
  if (!path || work_.Running()) return;
  event->acceptProposedAction();
  LoadImageFile(*path);
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!outerSizeFitted_) {
    // Set before the timer fires, so hiding and showing the window again does not undo a size or
    // place the user has chosen.
    outerSizeFitted_ = true;
    // The frame's width is known only once the window manager has framed it.
    QTimer::singleShot(0, this, [this] { FitOuterSize(); });
  }
}

// resize counts the client area while move places the frame, so only the size needs the frame
// taken off. With a frame adding 8 x 31 pixels, the client area becomes 479 x 426 and the outer
// size 487 x 457.
void TForm1::FitOuterSize() {
  const QSize frame = frameGeometry().size() - geometry().size();
  resize(kOuterWidth - frame.width(), kOuterHeight - frame.height());
  move(kLeft, kTop);
}

}  // namespace sd
