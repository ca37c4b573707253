#include "app/Unit1.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontInfo>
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
#include "analysis/whole_picture.h"
#include "app/error_text.h"
#include "app/memory_budget.h"
#include "app/qt_prompts.h"
#include "app/status_text.h"
#include "app/wait_cursor.h"
#include "app/zoom.h"
#include "compensate/compensate.h"
#include "core/error.h"
#include "geo/geo_picture.h"
#include "geo/geo_writer.h"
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
constexpr QRect kPaneBounds(32, 24, 401, 345);
// A fitted picture keeps the panes' left and top offsets free on every side.
constexpr QSize kFitMargin(32, 24);

// What the processing commands say when they cannot run.
constexpr const char* kNoPicture = "No picture is loaded; choose Load Image first";
constexpr const char* kNoRatioImage = "There is no ratio image of this picture; choose Ratio Image first";
constexpr const char* kNoDetection = "There is no shadow detection of this picture; choose Shadow Detect first";

// "MS Sans Serif" at 8 points, or the toolkit's default sans at 8 points
// where that family is not installed (a substitute would only look alike).
QFont WindowFont() {
  QFont font(QStringLiteral("MS Sans Serif"), 8);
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
      const PaletteEntry& entry = palette.entries[in[x]];
      out[0] = entry.blue;
      out[1] = entry.green;
      out[2] = entry.red;
    }
  }
  return colour;
}

}  // namespace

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
  clientArea_->setWidgetResizable(true);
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
  UpdateViewCommands();
  if (error) errorDisplay_->ShowError(*error);
}

template <typename Result>
void TForm1::RunInBackground(const char* stage, std::function<Result()> work, std::function<void(Result)> apply) {
  enabledBefore_ = {RatioImage1->isEnabled(), ShadowDetect1->isEnabled(), ShadowCompensate1->isEnabled(),
                    SaveShadowMask1->isEnabled()};
  for (QAction* command : {LoadImage1, SaveImage1, SaveCompensationImage1, SaveEdgeImage1, SaveShadowMask1,
                           RatioImage1, ShadowDetect1, ShadowCompensate1}) {
    command->setEnabled(false);
  }
  // The commands' enabling restored after the work is that of the method
  // it started with.
  MethodGroup1->setEnabled(false);
  StatusBar1->ShowBusy(QString::fromLatin1(stage));
  work_.Start<Result>(std::move(work), [this, apply = std::move(apply)](const std::function<Result()>& result) {
    EndBusy();
    RunCommand([&] { apply(result()); });
  });
}

void TForm1::EndBusy() {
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
  work_.Cancel();
  EndBusy();
  UpdateViewCommands();
}

void TForm1::LoadImage1Click(QObject*) {
  if (work_.Running()) return;
  std::optional<std::string> path;
  RunCommand([&] { path = OpenPictureDialog1->Execute(); });
  if (path) LoadImageFile(*path);  // cancelled: nothing read, nothing changed
}

namespace {

// Reads the picture at `path` if it has at most `budget` pixels; a larger
// one is refused from its header, with the way to analyse it all the same.
geo::GeoPicture LoadWithinBudget(const std::string& path, std::int64_t budget) {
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
    if (FitToWindow1->isChecked()) FitToWindow();
  });
}

void TForm1::RatioImage1Click(QObject*) {
  if (work_.Running()) return;
  RunCommand([&] {
    if (!session_.HasPicture()) throw Error(kNoPicture);
    RunInBackground<RatioResult>(
        "Computing the ratio image...",
        [original = ImgOriginal->Picture(), valid = session_.valid] { return RatioImage(original, valid); },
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
  RunInBackground<DetectionResult>(
      "Detecting the shadows...",
      [original = AsBgr24(ImgOriginal->Picture()), ratio = ImgRatio->Picture(), colour = session_.colour,
       valid = session_.valid] { return DetectShadows(original, ratio, *colour, valid); },
      [this](DetectionResult result) { ShowDetection(std::move(result), DetectionMethod::kHueRatio); });
}

void TForm1::DetectRobustly() {
  RunInBackground<PictureAnalysis>(
      "Detecting the shadows...",
      [picture = AsBgr24(ImgOriginal->Picture()), valid = session_.valid,
       pixelMetres = geo::PixelMetres(session_.georeference)]() mutable {
        // The window's own picture stays in its pane: this copy takes the detection.
        return AnalysePicture(std::move(picture), valid,
                              AnalysisOptions{.method = DetectionMethod::kRobust, .pixelMetres = pixelMetres});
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
    RunInBackground<CompensationResult>(
        "Compensating the shadows...",
        [original = AsBgr24(ImgOriginal->Picture()), marks = session_.marks] { return Compensate(original, marks); },
        [this](CompensationResult result) {
          ImgS_Com->SetPicture(std::move(result.compensated));
          ImgEdge->SetPicture(std::move(result.edges));
          ImgDetail->SetPicture(std::move(result.detail));
          for (ImagePane* pane : PanesInDrawingOrder()) pane->setVisible(pane == ImgS_Com);
        });
  });
}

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

void TForm1::SavePane(const ImagePane& pane) {
  if (work_.Running()) return;
  RunCommand([&] {
    // Before the first load a pane holds no picture; there is nothing to write.
    if (pane.Picture().Empty()) throw Error(kNoPicture);
    const std::optional<std::string> path = SavePictureDialog1->Execute();
    if (!path) return;  // cancelled: nothing written
    WaitCursor wait;
    SavePicture(*path, pane.Picture());
  });
}

void TForm1::SaveShadowMask1Click(QObject*) {
  RunCommand([&] {
    if (!session_.detectionOfCurrentPicture) throw Error(kNoDetection);
    const std::optional<std::string> path = SaveMaskDialog1->Execute();
    if (!path) return;
    WaitCursor wait;
    geo::SaveGeoPicture(*path, ImgOriginal->Overlay(), session_.georeference, session_.valid, 0,
                        geo::Overviews::kNearest);
  });
}

void TForm1::SaveImage1Click(QObject*) { SavePane(*ImgS_Detect); }
void TForm1::SaveCompensationImage1Click(QObject*) { SavePane(*ImgS_Com); }
void TForm1::SaveEdgeImage1Click(QObject*) { SavePane(*ImgEdge); }

void TForm1::Close1Click(QObject*) { close(); }

void TForm1::FitClientArea() {
  QRect reach;
  for (const ImagePane* pane : PanesInDrawingOrder()) {
    if (!pane->isHidden()) reach |= pane->geometry();
  }
  const QSize minimum = reach.isNull() ? QSize() : QSize(reach.right() + 1, reach.bottom() + 1);
  paneArea_->setMinimumSize(minimum);
  // At once rather than on the next layout pass, so that a zoom can place
  // the scroll bars right away.
  paneArea_->resize(minimum.expandedTo(clientArea_->viewport()->size()));
}

ImagePane* TForm1::VisiblePane() const {
  const auto panes = PanesInDrawingOrder();
  for (auto pane = panes.rbegin(); pane != panes.rend(); ++pane) {
    if (!(*pane)->isHidden()) return *pane;
  }
  return nullptr;
}

void TForm1::ShowOnly(ImagePane* shown) {
  for (ImagePane* pane : PanesInDrawingOrder()) pane->setVisible(pane == shown);
  FitClientArea();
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
}

void TForm1::SetZoom(double zoom, QPoint anchor) {
  FitToWindow1->setChecked(false);
  QScrollBar* across = clientArea_->horizontalScrollBar();
  QScrollBar* down = clientArea_->verticalScrollBar();
  // The picture point under the anchor, in pixels of the picture.
  const QPointF origin = kPaneBounds.topLeft();
  const QPointF point = (QPointF(anchor) + QPointF(across->value(), down->value()) - origin) / zoom_;
  zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
  for (ImagePane* pane : PanesInDrawingOrder()) pane->SetZoom(zoom_);
  FitClientArea();
  const QPointF scroll = point * zoom_ + origin - QPointF(anchor);
  across->setValue(static_cast<int>(std::lround(scroll.x())));
  down->setValue(static_cast<int>(std::lround(scroll.y())));
  // Another pixel lies under the cursor now; the next move names it.
  StatusBar1->ShowPixel("");
  StatusBar1->ShowMap("");
  UpdateViewCommands();
}

void TForm1::FitToWindow() {
  const QSize picture(session_.ImageWidth, session_.ImageHeight);
  const double fitted = FitZoom(picture, clientArea_->viewport()->size(), kFitMargin);
  SetZoom(fitted, QPoint());
  FitToWindow1->setChecked(true);
}

void TForm1::ShowPixelAt(QPoint viewportPosition) {
  ImagePane* pane = VisiblePane();
  std::optional<QPoint> pixel;
  if (pane != nullptr && !pane->Picture().Empty()) {
    pixel = pane->PixelAt(pane->mapFrom(clientArea_->viewport(), viewportPosition));
  }
  StatusBar1->ShowPixel(pixel ? PixelText(pane->Picture(), pixel->x(), pixel->y()) : "");
  StatusBar1->ShowMap(pixel && session_.HasPicture() ? MapText(session_.georeference, pixel->x(), pixel->y()) : "");
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  QWidget* viewport = clientArea_->viewport();
  if (watched == viewport) {
    if (event->type() == QEvent::Resize && FitToWindow1->isChecked()) FitToWindow();
    return QMainWindow::eventFilter(watched, event);
  }
  auto* widget = static_cast<QWidget*>(watched);  // a pane or the pane area
  switch (event->type()) {
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      if (!(wheel->modifiers() & Qt::ControlModifier) || wheel->angleDelta().y() == 0) break;
      const QPoint anchor = widget->mapTo(viewport, wheel->position().toPoint());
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
      ShowPixelAt(widget->mapTo(viewport, position));
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
      dragging_ = false;
      viewport->unsetCursor();
      return true;
    case QEvent::Leave:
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
  if (data == nullptr || !data->hasUrls() || data->urls().isEmpty() || !data->urls().front().isLocalFile()) {
    return std::nullopt;
  }
  return QFile::encodeName(data->urls().front().toLocalFile()).toStdString();
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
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
    outerSizeFitted_ = true;
    // The frame's width is known only once the window manager has framed it.
    QTimer::singleShot(0, this, [this] { FitOuterSize(); });
  }
}

void TForm1::FitOuterSize() {
  const QSize frame = frameGeometry().size() - geometry().size();
  resize(kOuterWidth - frame.width(), kOuterHeight - frame.height());
  move(kLeft, kTop);
}

}  // namespace sd
