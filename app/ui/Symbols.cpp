#include "app/ui/Symbols.h"

#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QSvgRenderer>
#include <array>
#include <utility>

namespace farvox::ui {

namespace {

// Shapes on a 24 × 24 grid; S is the stroke colour and F the fill colour.
constexpr std::array<std::pair<std::string_view, const char*>, 11>
    kShapes{
        {
            {"qrcode",
             R"(<path d="M3 3 H10 V10 H3 Z M14 3 H21 V10 H14 Z M3 14 H10 V21 H3 Z" fill="none" stroke="S" stroke-width="1.8" stroke-linejoin="round"/><path d="M5.5 5.5 H7.5 V7.5 H5.5 Z M16.5 5.5 H18.5 V7.5 H16.5 Z M5.5 16.5 H7.5 V18.5 H5.5 Z M14 14 H16.5 V16.5 H14 Z M18.5 14 H21 V16.5 H18.5 Z M16.5 16.5 H18.5 V18.5 H16.5 Z M14 18.5 H16.5 V21 H14 Z M18.5 18.5 H21 V21 H18.5 Z" fill="F"/>)"},
            {"doc.on.doc",
             R"(<rect x="8" y="8" width="12" height="13" rx="2" fill="none" stroke="S" stroke-width="1.8"/><path d="M5 16 V5 a2 2 0 0 1 2 -2 H15" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round"/>)"},
            {"checkmark.circle.fill",
             R"(<circle cx="12" cy="12" r="10" fill="F"/><polyline points="7,12.5 10.5,16 17,8.5" fill="none" stroke="#ffffff" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"exclamationmark.triangle.fill",
             R"(<path d="M12 2.5 L22.5 20.5 H1.5 Z" fill="F" stroke="S" stroke-width="1.5" stroke-linejoin="round"/><rect x="11" y="8.5" width="2" height="6.5" rx="1" fill="#ffffff"/><circle cx="12" cy="17.5" r="1.2" fill="#ffffff"/>)"},
            {"keyboard.fill",
             R"(<rect x="1.5" y="5" width="21" height="14" rx="2.5" fill="F"/><path d="M5 9 H6.5 M8.5 9 H10 M12 9 H13.5 M15.5 9 H17 M19 9 H19.5 M5 12 H6.5 M8.5 12 H10 M12 12 H13.5 M15.5 12 H17 M7 15.5 H17" stroke="#ffffff" stroke-width="1.5" stroke-linecap="round"/>)"},
            {"lock.trianglebadge.exclamationmark",
             R"(<rect x="2.5" y="10" width="12" height="10" rx="2" fill="F"/><path d="M5 10 V7 a3.5 3.5 0 0 1 7 0 V10" fill="none" stroke="S" stroke-width="1.8"/><path d="M18 10.5 L23 20.5 H13 Z" fill="F" stroke="S" stroke-width="1" stroke-linejoin="round"/><path d="M18 13.5 V17" stroke="#ffffff" stroke-width="1.4" stroke-linecap="round"/><circle cx="18" cy="18.8" r="0.8" fill="#ffffff"/>)"},
            {"button.programmable",
             R"(<circle cx="12" cy="12" r="9.5" fill="none" stroke="S" stroke-width="1.8"/><circle cx="12" cy="12" r="5" fill="F"/>)"},
            {"waveform",
             R"(<path d="M3 10.5 V13.5 M7 7 V17 M11 3.5 V20.5 M15 8 V16 M19 10 V14" stroke="S" stroke-width="2" stroke-linecap="round"/>)"},
            {"arrow.counterclockwise.circle", R"(<circle cx="12" cy="12" r="10" fill="none" stroke="S" stroke-width="1.6"/><path d="M8 9.5 A5 5 0 1 1 7.2 13.5" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round"/><polyline points="7.5,6.5 8,9.8 11.2,9.2" fill="none" stroke="S" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"checkmark",
             R"(<polyline points="5,12.5 10,17.5 19.5,6.5" fill="none" stroke="S" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
            {"remote",
             R"(<rect x="7.5" y="1.5" width="9" height="21" rx="4.5" fill="none" stroke="S" stroke-width="1.6"/><circle cx="12" cy="8" r="2.6" fill="none" stroke="S" stroke-width="1.4"/><circle cx="12" cy="14" r="0.9" fill="F"/><circle cx="12" cy="17.5" r="0.9" fill="F"/>)"},
        }};

QPixmap draw(const QByteArray& svg, int side, qreal ratio) {
    QSvgRenderer renderer(svg);
    QPixmap pixmap(qRound(side * ratio), qRound(side * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, side, side));
    return pixmap;
}

}  // namespace

QByteArray tintedSvg(std::string_view shape, const QColor& color) {
    QString body = QString::fromUtf8(shape.data(), static_cast<qsizetype>(shape.size()));
    const QString rgb = color.name(QColor::HexRgb);
    const QString opacity = QString::number(color.alphaF(), 'f', 3);
    body.replace(QLatin1String("stroke=\"S\""),
                 QStringLiteral("stroke=\"%1\" stroke-opacity=\"%2\"").arg(rgb, opacity));
    body.replace(QLatin1String("fill=\"F\""),
                 QStringLiteral("fill=\"%1\" fill-opacity=\"%2\"").arg(rgb, opacity));
    return QStringLiteral(
               R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">%1</svg>)")
        .arg(body)
        .toUtf8();
}

QIcon tintedSvgIcon(std::string_view shape, const QColor& color, std::initializer_list<int> sides) {
    const QByteArray svg = tintedSvg(shape, color);
    QIcon icon;
    for (const int side : sides) {
        icon.addPixmap(draw(svg, side, 1));
        icon.addPixmap(draw(svg, side, 2));
    }
    return icon;
}

const char* symbolShape(std::string_view name) {
    for (const auto& [symbol, shape] : kShapes) {
        if (symbol == name) {
            return shape;
        }
    }
    return nullptr;
}

void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color) {
    const char* shape = symbolShape(name);
    if (shape == nullptr) {
        return;
    }
    const double side = std::min(box.width(), box.height());
    QSvgRenderer renderer(tintedSvg(shape, color));
    renderer.render(&painter,
                    QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side));
}

QIcon symbolIcon(std::string_view name, const QColor& color) {
    const char* shape = symbolShape(name);
    if (shape == nullptr) {
        return {};
    }
    return tintedSvgIcon(shape, color, {12, 14, 16, 22, 24, 32, 44});
}

}  // namespace farvox::ui
