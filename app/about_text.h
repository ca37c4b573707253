// The texts of the Help menu: the About box (the version, the libraries the
// program is built on with their licences, and where the sample pictures
// come from) and the list of keyboard shortcuts, made from the menus so that
// it always names the keys the menus have.
#pragma once

#include <QList>
#include <QMenu>
#include <QString>

namespace sd {

// The About box's text, as HTML: `version` of the program, `qtVersion` of
// the Qt it runs on.
QString AboutText(const QString& version, const QString& qtVersion);

// Every command of `menus` (and their submenus) that has a key, one line
// each, "Ctrl+O  File > Load Image", as HTML.
QString ShortcutsText(const QList<QMenu*>& menus);

}  // namespace sd
