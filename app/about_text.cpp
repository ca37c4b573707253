/*
 * Builds two HTML texts for display. AboutText fills a fixed template with two version strings.
 * ShortcutsText walks the given menus through the recursive AddShortcuts, which appends table rows
 * to one string passed by reference, then closes the table with fixed rows for input that the walk
 * does not supply.
 */
#include "app/about_text.h"

#include <QAction>

namespace sd {

QString AboutText(const QString& version, const QString& qtVersion) {
  // Both values go into one arg call, so a "%2" inside the version text is not itself replaced.
  // They are escaped because the result is HTML.
  return QStringLiteral(
             "<h3>Shadow Detection %1</h3>"
             "<p>Finds the shadows in colour pictures and orthophotos, and compensates them.</p>"
             "<p><b>Built on</b></p><ul>"
             "<li>Qt %2: the window (LGPL-3.0)</li>"
             "<li>GDAL: geospatial rasters, GeoTIFF, CRS and polygons (MIT)</li>"
             "<li>libjpeg-turbo: JPEG files (IJG licence, BSD-3-Clause, zlib)</li>"
             "<li>libpng and zlib: PNG files (libpng licence, zlib licence)</li>"
             "</ul>"
             "<p><b>Sample pictures</b> (tests/data, examples)</p><ul>"
             "<li>Orthophotos: Estonian Land Board (Maa-amet), open-data licence; "
             "tiles from the MajnunMan/High-resolution-aerial-imagery-dataset repository (MIT)</li>"
             "<li>Fig and bowl: &copy; Trevor &ldquo;Freespace&rdquo; 2018, CC-BY-4.0</li>"
             "<li>Pagoda: danielbuechele (Flickr), CC-BY-2.0</li>"
             "<li>Barrier and building: Debian opencv-doc examples, Apache-2.0 and BSD-3-Clause</li>"
             "</ul>")
      .arg(version.toHtmlEscaped(), qtVersion.toHtmlEscaped());
}

namespace {

// `path` must arrive already escaped, since only the action's own text is escaped here: "File" and
// "&Load Image" give "File &gt; Load Image".
void AddShortcuts(const QMenu* menu, const QString& path, QString& lines) {
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    // The mnemonic marks go before escaping; removing "&" afterwards would break entities such as
    // "&lt;".
    const QString caption = path + QStringLiteral(" &gt; ") + action->text().remove(QLatin1Char('&')).toHtmlEscaped();
    if (action->menu() != nullptr) {
      // An item with a submenu gets no row itself; its caption becomes the path of the items below
      // it.
      AddShortcuts(action->menu(), caption, lines);
    } else if (!action->shortcut().isEmpty()) {
      lines += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                   .arg(action->shortcut().toString(QKeySequence::NativeText).toHtmlEscaped(), caption);
    }
  }
}

}  // namespace

QString ShortcutsText(const QList<QMenu*>& menus) {
  QString lines;
  for (const QMenu* menu : menus) AddShortcuts(menu, menu->title().remove(QLatin1Char('&')).toHtmlEscaped(), lines);
  return QStringLiteral("<table cellspacing=\"4\">") + lines +
         QStringLiteral("<tr><td><b>Ctrl+wheel</b></td><td>Zoom about the cursor</td></tr>"
                        "<tr><td><b>Drag</b></td><td>Pan</td></tr>"
                        "<tr><td><b>Esc</b></td><td>Cancel the command that runs</td></tr></table>");
}

}  // namespace sd
