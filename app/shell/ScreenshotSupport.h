#pragma once

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QSize>
#include <QTextDocument>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/DrawnTexts.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/Scheduler.h"

// What the onboarding and settings screenshot renderers share.
namespace farvox::shell::screenshots {

// `text` with its ASCII letters in lower case.
inline std::string lowercased(std::string text) {
    for (auto& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Restores the application's palette however rendering ends.
struct PaletteRestorer {
    QPalette saved = QApplication::palette();
    ~PaletteRestorer() { QApplication::setPalette(saved); }
};

// Turns the main loop for `duration`, so a page lays itself out and draws.
inline void turnMainLoop(core::Scheduler& mainQueue, std::chrono::milliseconds duration) {
    QEventLoop loop;
    mainQueue.postAfter(duration, [&loop] { loop.quit(); });
    loop.exec();
}

// Writes `page` as drawn now to `file` as a PNG. Throws `Error` of kind bitmapCreationFailed when
// the drawing is not `size` big, of kind pngCreationFailed when it cannot be encoded.
template <typename Error>
void writePng(QWidget& page, QSize size, const std::filesystem::path& file) {
    const QImage image = page.grab().toImage();
    if (image.isNull() || image.size() != size) {
        throw Error(Error::Kind::bitmapCreationFailed);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty()) {
        throw Error(Error::Kind::pngCreationFailed);
    }
    core::writeFileAtomically(
        file, std::string_view(png.constData(), static_cast<std::size_t>(png.size())), 0644);
}

// The dynamic property that marks a label whose text is shortened on purpose where it does not
// fit (it draws an ellipsis); the check below leaves such labels alone.
inline constexpr const char* kElidesByDesign = "elidesByDesign";

// Whether `holder` is the viewport of a scroll area that scrolls across: what reaches past its
// sides is scrolled to, not cut.
inline bool scrollsAcross(const QWidget& holder) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(holder.parentWidget());
    return area != nullptr && area->viewport() == &holder &&
           area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

// Why `widget` reaches past the left or right side of a widget that holds it, up to `window`
// (empty when it does not).
inline QString reachPast(const QWidget& widget, const QWidget& window) {
    const QWidget* child = &widget;
    int left = 0;
    int right = widget.width();
    for (const QWidget* holder = widget.parentWidget(); holder != nullptr;
         holder = holder->parentWidget()) {
        left += child->x();
        right += child->x();
        if (left < 0 || right > holder->width()) {
            if (!scrollsAcross(*holder)) {
                return QStringLiteral("reaches past %1 (%2..%3 of %4)")
                    .arg(holder->objectName().isEmpty()
                             ? QString::fromLatin1(holder->metaObject()->className())
                             : holder->objectName())
                    .arg(left)
                    .arg(right)
                    .arg(holder->width());
            }
            // What shows of it lies within the viewport.
            left = std::max(left, 0);
            right = std::min(right, holder->width());
        }
        if (holder == &window) {
            break;
        }
        child = holder;
    }
    return {};
}

// Every visible label of `window` whose text does not fit: a word-wrapped text taller than the
// label, a single-line text wider (or taller) than its contents, or a label reaching past the
// left or right edge of a widget that holds it (a scroll area's content may reach below it).
// Each entry names the label's object name and text. Labels marked `kElidesByDesign` are skipped.
// A widget that draws its own texts (ui::DrawnTexts) is checked text by text the same way.
inline std::vector<std::string> cutLabels(const QWidget& window) {
    std::vector<std::string> cut;
    for (const auto* widget : window.findChildren<QWidget*>()) {
        const auto* drawing = dynamic_cast<const ui::DrawnTexts*>(widget);
        if (drawing == nullptr || !widget->isVisibleTo(&window)) {
            continue;
        }
        for (const auto& drawn : drawing->drawnTexts()) {
            if (drawn.text.isEmpty() || ui::fitsWhole(drawn)) {
                continue;
            }
            const QFontMetricsF metrics(drawn.font);
            cut.push_back((widget->objectName() + " " + drawn.name + " \"" + drawn.text +
                           QStringLiteral("\" needs %1 of %2 px width at %3 px")
                               .arg(metrics.horizontalAdvance(drawn.text))
                               .arg(drawn.rect.width())
                               .arg(drawn.font.pixelSize()))
                              .toStdString());
        }
    }
    // Any other widget that draws, cut at a holder's side.
    for (const auto* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || qobject_cast<const QLabel*>(widget) != nullptr ||
            widget->property(kElidesByDesign).toBool()) {
            continue;
        }
        if (const auto why = reachPast(*widget, window); !why.isEmpty()) {
            cut.push_back(
                (widget->objectName() + " (" + widget->metaObject()->className() + ") " + why)
                    .toStdString());
        }
    }
    for (const auto* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty() ||
            label->property(kElidesByDesign).toBool()) {
            continue;
        }
        const QRect box = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                         -label->margin(), -label->margin());
        const bool rich =
            label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        QString why;
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height()) {
                why = QStringLiteral("needs %1 of %2 px height").arg(needed).arg(label->height());
            }
        } else {
            int width = 0;
            int height = 0;
            if (rich) {
                QTextDocument document;
                document.setDefaultFont(label->font());
                document.setDocumentMargin(0);
                document.setHtml(label->text());
                width = static_cast<int>(std::ceil(document.idealWidth()));
                height = static_cast<int>(std::ceil(document.size().height()));
            } else {
                const auto lines = label->text().split(QLatin1Char('\n'));
                for (const auto& line : lines) {
                    width = std::max(width, label->fontMetrics().horizontalAdvance(line));
                }
                height = label->fontMetrics().height() * static_cast<int>(lines.size());
            }
            if (width > box.width() || height > box.height() + 1) {
                why = QStringLiteral("needs %1x%2 of %3x%4 px")
                          .arg(width)
                          .arg(height)
                          .arg(box.width())
                          .arg(box.height());
            }
        }
        if (why.isEmpty()) {
            why = reachPast(*label, window);
        }
        if (!why.isEmpty()) {
            cut.push_back(
                (label->objectName() + " \"" + label->text() + "\" " + why).toStdString());
        }
    }
    return cut;
}

}  // namespace farvox::shell::screenshots
