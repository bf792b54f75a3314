#ifndef STYLESHEETS_H
#define STYLESHEETS_H

#include <QString>

// The widget style sheets shared by the instrument vocabulary and the widget
// kit. They do not depend on the slot count, so they live in one library of
// their own that both can link; the text is compiled in under ":/qss/".
class StyleSheets
{
public:
    static QString tabWidget();
    static QString tabWidget1();
    static QString treeWidget();
    static QString pushButton();
    // Graph and grid windows: everything inside transparent but drop-down lists.
    static QString mdiSubWindow();

    StyleSheets() = delete;
};

#endif // STYLESHEETS_H
