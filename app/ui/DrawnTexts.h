#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <QString>
#include <vector>

namespace farvox::ui {

// A text a widget draws by hand (no label holds it), where it draws it and in which font.
struct DrawnText {
    // What it is, for a report ("tv.singleClick.summary").
    QString name;
    QString text;
    QRectF rect;
    QFont font;
    // Wrapped onto as many lines as the rectangle's height holds; else one line.
    bool wraps = false;
};

// A widget that draws its texts itself reports them, so the check of the screenshots can tell
// whether each one fits where it is drawn.
class DrawnTexts {
  public:
    virtual ~DrawnTexts() = default;
    virtual std::vector<DrawnText> drawnTexts() const = 0;
};

// Whether `drawn` fits its rectangle whole: one line no wider (and no taller) than it, or its
// wrapped lines no taller. Half a pixel is allowed for rounding.
inline bool fitsWhole(const DrawnText& drawn) {
    const QFontMetricsF metrics(drawn.font);
    if (drawn.wraps) {
        const QRectF needed = metrics.boundingRect(QRectF(0, 0, drawn.rect.width(), 1e6),
                                                   Qt::AlignLeft | Qt::TextWordWrap, drawn.text);
        return needed.width() <= drawn.rect.width() + 0.5 &&
               needed.height() <= drawn.rect.height() + 0.5;
    }
    return metrics.horizontalAdvance(drawn.text) <= drawn.rect.width() + 0.5 &&
           metrics.height() <= drawn.rect.height() + 0.5;
}

// `font` made smaller a pixel at a time, down to `smallest` pixels, until `text` fits `width` on
// one line: the largest size that fits, or `smallest`.
inline QFont shrunkToFit(QFont font, const QString& text, double width, int smallest) {
    while (font.pixelSize() > smallest &&
           QFontMetricsF(font).horizontalAdvance(text) > width + 0.5) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    return font;
}

}  // namespace farvox::ui
