/*
 * Styles a label once, at construction; the plain text format makes markup in a title appear
 * literally.
 */
#include "app/ui/PageHeader.h"

namespace farvox::ui {

PageHeader::PageHeader(const QString& title, QWidget* parent) : QLabel(title, parent) {
    setObjectName("pageHeader");
    QFont heading = font();
    heading.setPixelSize(25);
    heading.setWeight(QFont::DemiBold);
    setFont(heading);
    setTextFormat(Qt::PlainText);
}

}  // namespace farvox::ui
