#include "app/Unit1.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTimer>
#include <optional>
#include <string>
#include <utility>

#include "app/error_text.h"
#include "app/qt_prompts.h"
#include "app/wait_cursor.h"
#include "geo/geo_picture.h"
#include "picture/error.h"
#include "picture/picture_file.h"
#include "compensate/compensate.h"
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
               std::unique_ptr<ErrorDisplay> errorDisplay, QWidget* parent)
    : QMainWindow(parent),
      OpenPictureDialog1(std::move(openDialog)),
      SavePictureDialog1(std::move(saveDialog)),
      errorDisplay_(std::move(errorDisplay)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromLatin1(kApplicationTitle));
  setFont(WindowFont());
  move(kLeft, kTop);
  resize(kOuterWidth, kOuterHeight);
  BuildPanes();
  BuildMenu();
  FitClientArea();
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
  if (error) errorDisplay_->ShowError(*error);
}

void TForm1::LoadImage1Click(QObject*) {
  RunCommand([&] {
    const std::optional<std::string> path = OpenPictureDialog1->Execute();
    if (!path) return;  // cancelled: nothing read, nothing changed

    // On entry, before the file is read: a file that cannot be read leaves
    // the previous picture on view.
    ImgOriginal->setVisible(true);
    for (ImagePane* pane : {ImgGray, ImgRatio, ImgS_Detect, ImgS_Com, ImgDetail, ImgEdge}) pane->setVisible(false);

    WaitCursor wait;
    geo::GeoPicture loaded = geo::LoadGeoPicture(*path);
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

    ShadowDetect1->setEnabled(false);
    ShadowCompensate1->setEnabled(false);
    if (eightBit) {
      ImgGray->setVisible(true);
      ImgOriginal->setVisible(false);
    } else {
      RatioImage1->setEnabled(true);
    }
  });
}

void TForm1::RatioImage1Click(QObject*) {
  RunCommand([&] {
    if (!session_.HasPicture()) throw Error(kNoPicture);
    WaitCursor wait;
    RatioResult result = RatioImage(ImgOriginal->Picture(), session_.valid);

    ImgRatio->SetPicture(std::move(result.ratio));
    session_.colour = std::move(result.colour);
    session_.ratioOfCurrentPicture = true;
    ImgOriginal->setVisible(false);
    ImgGray->setVisible(false);
    ImgRatio->setVisible(true);
    for (ImagePane* pane : {ImgS_Detect, ImgS_Com, ImgDetail, ImgEdge}) pane->setVisible(false);
    RatioImage1->setEnabled(false);
    ShadowDetect1->setEnabled(true);
  });
}

void TForm1::ShadowDetect1Click(QObject*) {
  RunCommand([&] {
    if (!session_.HasPicture()) throw Error(kNoPicture);
    if (!session_.ratioOfCurrentPicture) throw Error(kNoRatioImage);
    WaitCursor wait;
    DetectionResult result =
        DetectShadows(AsBgr24(ImgOriginal->Picture()), ImgRatio->Picture(), session_.colour, session_.valid);

    ImgS_Detect->SetPicture(std::move(result.detection));
    session_.marks = std::move(result.marks);
    session_.detectionOfCurrentPicture = true;
    ImgEdge->setVisible(false);
    ImgRatio->setVisible(false);
    ImgS_Detect->setVisible(true);
    ImgS_Com->setVisible(false);
    ImgDetail->setVisible(false);
    RatioImage1->setEnabled(false);
    ShadowDetect1->setEnabled(false);
    ShadowCompensate1->setEnabled(true);
  });
}

void TForm1::ShadowCompensate1Click(QObject*) {
  RunCommand([&] {
    if (!session_.HasPicture()) throw Error(kNoPicture);
    if (!session_.detectionOfCurrentPicture) throw Error(kNoDetection);
    WaitCursor wait;
    CompensationResult result = Compensate(AsBgr24(ImgOriginal->Picture()), session_.marks);

    ImgS_Com->SetPicture(std::move(result.compensated));
    ImgEdge->SetPicture(std::move(result.edges));
    ImgDetail->SetPicture(std::move(result.detail));
    for (ImagePane* pane : PanesInDrawingOrder()) pane->setVisible(pane == ImgS_Com);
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
  RunCommand([&] {
    // Before the first load a pane holds no picture; there is nothing to write.
    if (pane.Picture().Empty()) throw Error(kNoPicture);
    const std::optional<std::string> path = SavePictureDialog1->Execute();
    if (!path) return;  // cancelled: nothing written
    WaitCursor wait;
    SavePicture(*path, pane.Picture());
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
  paneArea_->setMinimumSize(reach.isNull() ? QSize() : QSize(reach.right() + 1, reach.bottom() + 1));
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
