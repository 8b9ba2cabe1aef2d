#include "Clipvane/Ui/Icons.hpp"

#include "Platform/Log/Log.hpp"

#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPathStroker>
#include <QSet>
#include <QTransform>
#include <QtMath>

#include <functional>
#include <map>

// Every glyph is built in a 100 x 100 box with y pointing down, as one filled outline: strokes
// are turned into outlines with QPainterPathStroker, and the cut-outs of the ".fill" symbols
// (the check in a filled circle, the bars in a camera) are subtracted, so a glyph can be filled
// in one colour at any size. The box is large so that Qt's flattening of curves during the set
// operations stays finer than a pixel at the sizes the app uses.
namespace clipvane::ui::Icons {
namespace {

using Path = QPainterPath;

Path stroke(const Path& path, qreal width, Qt::PenCapStyle cap = Qt::RoundCap,
            Qt::PenJoinStyle join = Qt::RoundJoin) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(join);
    return stroker.createStroke(path).simplified();
}

Path line(qreal x1, qreal y1, qreal x2, qreal y2, qreal width) {
    Path p;
    p.moveTo(x1, y1);
    p.lineTo(x2, y2);
    return stroke(p, width);
}

// The points joined by straight lines, in order.
Path joined(std::initializer_list<QPointF> points) {
    Path p;
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            p.moveTo(point);
        else
            p.lineTo(point);
        first = false;
    }
    return p;
}

Path polyline(std::initializer_list<QPointF> points, qreal width) {
    return stroke(joined(points), width);
}

Path circle(qreal cx, qreal cy, qreal r) {
    Path p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

Path ring(qreal cx, qreal cy, qreal r, qreal width) {
    return stroke(circle(cx, cy, r), width);
}

Path rrect(qreal x, qreal y, qreal w, qreal h, qreal r) {
    Path p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

Path rrectOutline(qreal x, qreal y, qreal w, qreal h, qreal r, qreal width) {
    return stroke(rrect(x, y, w, h, r), width);
}

Path polygon(std::initializer_list<QPointF> points) {
    Path p = joined(points);
    p.closeSubpath();
    return p;
}

// A polygon with rounded corners: the polygon and its own outline stroked `round` wide.
Path roundedPolygon(std::initializer_list<QPointF> points, qreal round) {
    const Path p = polygon(points);
    return p.united(stroke(p, round));
}

Path unite(std::initializer_list<Path> parts) {
    Path result;
    for (const Path& part : parts) result = result.isEmpty() ? part : result.united(part);
    return result;
}

Path transformed(const Path& path, qreal scale, qreal dx = 0, qreal dy = 0, qreal rotate = 0,
                 bool flipY = false) {
    QTransform t;
    t.translate(50 + dx, 50 + dy);
    t.rotate(rotate);
    t.scale(scale, flipY ? -scale : scale);
    t.translate(-50, -50);
    return t.map(path);
}

// A shape that is the path arc of a circle centred on (cx, cy) from `start` degrees sweeping
// `sweep` degrees (Qt's convention: counter-clockwise, 0 at three o'clock), stroked.
Path arc(qreal cx, qreal cy, qreal r, qreal start, qreal sweep, qreal width) {
    Path p;
    const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    p.arcMoveTo(box, start);
    p.arcTo(box, start, sweep);
    return stroke(p, width);
}

// --- shared parts ---

Path checkmarkStroke(qreal scale, qreal width) {
    Path p;
    p.moveTo(20, 52);
    p.lineTo(41, 73);
    p.lineTo(80, 28);
    return transformed(stroke(p, width), scale);
}

Path xmarkStroke(qreal half, qreal width) {
    return unite({line(50 - half, 50 - half, 50 + half, 50 + half, width),
                  line(50 + half, 50 - half, 50 - half, 50 + half, width)});
}

Path exclamation(qreal top, qreal bottom, qreal dotY, qreal width) {
    return unite({line(50, top, 50, bottom, width), circle(50, dotY, width * 0.62)});
}

Path shield() {
    Path p;
    p.moveTo(50, 4);
    p.cubicTo(64, 13, 78, 16, 90, 17);
    p.lineTo(90, 46);
    p.cubicTo(90, 72, 70, 89, 50, 97);
    p.cubicTo(30, 89, 10, 72, 10, 46);
    p.lineTo(10, 17);
    p.cubicTo(22, 16, 36, 13, 50, 4);
    p.closeSubpath();
    return p;
}

Path seal() {
    // Twelve soft bumps around a circle.
    Path p;
    const int bumps = 12;
    for (int i = 0; i <= bumps * 2; ++i) {
        const qreal angle = M_PI * 2 * i / (bumps * 2) - M_PI / 2;
        const qreal r = (i % 2 == 0) ? 47 : 40;
        const QPointF point(50 + r * std::cos(angle), 50 + r * std::sin(angle));
        if (i == 0)
            p.moveTo(point);
        else
            p.lineTo(point);
    }
    p.closeSubpath();
    return p.united(stroke(p, 6));
}

Path star(qreal cx, qreal cy, qreal outer, qreal inner, int points) {
    Path p;
    for (int i = 0; i < points * 2; ++i) {
        const qreal angle = M_PI * i / points - M_PI / 2;
        const qreal r = (i % 2 == 0) ? outer : inner;
        const QPointF point(cx + r * std::cos(angle), cy + r * std::sin(angle));
        if (i == 0)
            p.moveTo(point);
        else
            p.lineTo(point);
    }
    p.closeSubpath();
    return p;
}

// A four-pointed sparkle with slightly fat waists.
Path sparkle(qreal cx, qreal cy, qreal r) {
    const qreal k = r * 0.16;
    Path p;
    p.moveTo(cx, cy - r);
    p.quadTo(cx + k, cy - k, cx + r, cy);
    p.quadTo(cx + k, cy + k, cx, cy + r);
    p.quadTo(cx - k, cy + k, cx - r, cy);
    p.quadTo(cx - k, cy - k, cx, cy - r);
    p.closeSubpath();
    return p;
}

Path folderShape() {
    Path p;
    p.moveTo(8, 26);
    p.quadTo(8, 17, 17, 17);
    p.lineTo(37, 17);
    p.quadTo(41, 17, 44, 21);
    p.lineTo(49, 27);
    p.lineTo(83, 27);
    p.quadTo(92, 27, 92, 36);
    p.lineTo(92, 77);
    p.quadTo(92, 86, 83, 86);
    p.lineTo(17, 86);
    p.quadTo(8, 86, 8, 77);
    p.closeSubpath();
    return p;
}

Path micCapsule(qreal x, qreal y, qreal w, qreal h) {
    return rrect(x, y, w, h, w / 2);
}

Path micStand(qreal cx, qreal top, qreal halfWidth, qreal depth, qreal width) {
    Path u;
    u.moveTo(cx - halfWidth, top);
    u.cubicTo(cx - halfWidth, top + depth * 1.33, cx + halfWidth, top + depth * 1.33,
              cx + halfWidth, top);
    const qreal bottom = top + depth;
    return unite({stroke(u, width), line(cx, bottom, cx, bottom + depth * 0.45, width),
                  line(cx - halfWidth * 0.6, bottom + depth * 0.45, cx + halfWidth * 0.6,
                       bottom + depth * 0.45, width)});
}

Path speakerBody() {
    return roundedPolygon({{8, 36}, {24, 36}, {46, 16}, {46, 84}, {24, 64}, {8, 64}}, 6);
}

Path handPointingUp() {
    // Seen from the back: the index finger up, the other three folded into a fist with their
    // knuckles showing, the thumb across the lower left. Thin gaps part the fingers.
    const Path index = rrect(26, 4, 19, 60, 9.5);
    const Path knuckles =
        unite({rrect(45, 30, 15, 30, 7.5), rrect(60, 35, 14, 26, 7), rrect(74, 41, 13, 22, 6.5)});
    const Path palm = rrect(26, 44, 61, 52, 18);
    QTransform thumbPlacement;
    thumbPlacement.translate(30, 72);
    thumbPlacement.rotate(-38);
    const Path thumb = thumbPlacement.map(rrect(-24, -8.5, 40, 17, 8.5));
    const Path gaps = unite(
        {line(45.5, 36, 45.5, 62, 3.2), line(60, 41, 60, 60, 3.2), line(74, 47, 74, 62, 3.2)});
    const Path fist = unite({index, knuckles, palm}).subtracted(gaps);
    return fist.subtracted(stroke(thumb, 4.5)).united(thumb);
}

Path cursorArrow() {
    return roundedPolygon({{38, 34}, {38, 92}, {52, 79}, {62, 98}, {73, 93}, {63, 74}, {82, 73}},
                          5);
}

// --- the catalogue ---

using Builder = std::function<Path()>;

const std::map<QString, Builder>& builders() {
    static const std::map<QString, Builder> table = {
        {"arrow.clockwise",
         [] {
             return unite(
                 {arc(50, 54, 32, 40, -310, 9), roundedPolygon({{46, 9}, {66, 22}, {46, 35}}, 4)});
         }},
        {"arrow.clockwise.circle.fill",
         [] {
             const Path arrow =
                 transformed(unite({arc(50, 54, 32, 40, -310, 11),
                                    roundedPolygon({{46, 7}, {68, 22}, {46, 37}}, 4)}),
                             0.56, 0, -1);
             return circle(50, 50, 47).subtracted(arrow);
         }},
        {"arrow.up.forward.square",
         [] {
             const Path box =
                 rrectOutline(10, 18, 72, 72, 14, 8)
                     .subtracted(polygon({{46, 0}, {100, 0}, {100, 54}, {82, 54}, {46, 18}}));
             return unite(
                 {box, line(40, 60, 84, 16, 8), polyline({{56, 14}, {86, 14}, {86, 44}}, 8)});
         }},
        {"arrowshape.turn.up.right.fill",
         [] {
             Path p;
             p.moveTo(58, 10);
             p.lineTo(94, 44);
             p.lineTo(58, 78);
             p.lineTo(58, 58);
             p.cubicTo(36, 58, 20, 66, 7, 88);
             p.cubicTo(9, 56, 28, 32, 58, 30);
             p.closeSubpath();
             return p.united(stroke(p, 6));
         }},
        {"backward.end.fill",
         [] {
             return unite(
                 {rrect(12, 16, 12, 68, 5), roundedPolygon({{86, 18}, {32, 50}, {86, 82}}, 8)});
         }},
        {"bubble.right.fill",
         [] {
             Path body;
             body.addEllipse(QRectF(6, 12, 88, 66));
             const Path tail = roundedPolygon({{62, 66}, {92, 92}, {82, 56}}, 4);
             return body.united(tail);
         }},
        {"camera.metering.center.weighted",
         [] {
             return unite(
                 {rrectOutline(8, 18, 84, 64, 12, 7), ring(50, 50, 17, 7), circle(50, 50, 7)});
         }},
        {"captions.bubble.fill",
         [] {
             const Path bubble = unite(
                 {rrect(6, 12, 88, 64, 14), roundedPolygon({{20, 70}, {20, 92}, {42, 72}}, 3)});
             const Path lines = unite({rrect(20, 32, 24, 8, 4), rrect(50, 32, 30, 8, 4),
                                       rrect(20, 50, 36, 8, 4), rrect(62, 50, 18, 8, 4)});
             return bubble.subtracted(lines);
         }},
        {"checkmark", [] { return checkmarkStroke(1.0, 11); }},
        {"checkmark.circle.fill",
         [] { return circle(50, 50, 47).subtracted(checkmarkStroke(0.62, 15)); }},
        {"checkmark.seal.fill", [] { return seal().subtracted(checkmarkStroke(0.55, 16)); }},
        {"circle.dashed",
         [] {
             Path p;
             for (int i = 0; i < 12; ++i) p = p.united(arc(50, 50, 42, i * 30 + 6, 18, 7));
             return p;
         }},
        {"cursorarrow.click.2",
         [] {
             return unite({cursorArrow(), line(38, 24, 38, 8, 6), line(28, 34, 12, 34, 6),
                           line(31, 27, 19, 15, 6), line(45, 27, 57, 15, 6)});
         }},
        {"display",
         [] {
             return unite({rrectOutline(6, 12, 88, 60, 8, 7), rrect(44, 70, 12, 14, 1),
                           rrect(28, 82, 44, 7, 3.5)});
         }},
        {"exclamationmark.shield.fill",
         [] { return shield().subtracted(exclamation(26, 58, 74, 11)); }},
        {"exclamationmark.triangle.fill",
         [] {
             const Path triangle = roundedPolygon({{50, 10}, {93, 86}, {7, 86}}, 14);
             return triangle.subtracted(exclamation(36, 62, 75, 10));
         }},
        {"eye",
         [] {
             Path almond;
             almond.moveTo(4, 50);
             almond.cubicTo(24, 16, 76, 16, 96, 50);
             almond.cubicTo(76, 84, 24, 84, 4, 50);
             almond.closeSubpath();
             return unite({stroke(almond, 7), circle(50, 50, 15)});
         }},
        {"eye.fill",
         [] {
             Path almond;
             almond.moveTo(2, 50);
             almond.cubicTo(22, 14, 78, 14, 98, 50);
             almond.cubicTo(78, 86, 22, 86, 2, 50);
             almond.closeSubpath();
             return almond.subtracted(circle(50, 50, 23)).united(circle(50, 50, 15));
         }},
        {"film.stack",
         [] {
             Path film = rrect(6, 32, 88, 62, 9);
             for (int i = 0; i < 5; ++i) {
                 film = film.subtracted(rrect(13 + i * 16, 38, 9, 8, 2));
                 film = film.subtracted(rrect(13 + i * 16, 80, 9, 8, 2));
             }
             return unite({film, line(15, 22, 85, 22, 6), line(24, 10, 76, 10, 6)});
         }},
        {"folder",
         [] {
             return unite({stroke(folderShape(), 7), line(8, 38, 92, 38, 6)});
         }},
        {"folder.fill",
         [] {
             return folderShape()
                 .united(stroke(folderShape(), 2))
                 .subtracted(line(8, 36, 92, 36, 4));
         }},
        {"gearshape",
         [] {
             Path gear = circle(50, 50, 33);
             for (int i = 0; i < 8; ++i) {
                 QTransform t;
                 t.translate(50, 50);
                 t.rotate(i * 45);
                 gear = gear.united(t.map(rrect(-9, -47, 18, 24, 4)));
             }
             return gear.subtracted(circle(50, 50, 14));
         }},
        {"hand.draw.fill",
         [] {
             Path squiggle;
             squiggle.moveTo(8, 34);
             squiggle.cubicTo(14, 6, 32, 6, 28, 26);
             squiggle.cubicTo(24, 44, 42, 44, 54, 16);
             return unite({stroke(squiggle, 7), transformed(handPointingUp(), 0.68, 16, 14, -35)});
         }},
        {"hand.point.down.fill", [] { return transformed(handPointingUp(), 1.0, 0, 0, 0, true); }},
        {"hand.point.up.left.fill", [] { return transformed(handPointingUp(), 0.9, 2, 4, -35); }},
        {"heart.fill",
         [] {
             Path p;
             p.moveTo(50, 90);
             p.cubicTo(12, 64, 4, 44, 4, 31);
             p.cubicTo(4, 15, 16, 7, 28, 7);
             p.cubicTo(38, 7, 46, 13, 50, 23);
             p.cubicTo(54, 13, 62, 7, 72, 7);
             p.cubicTo(84, 7, 96, 15, 96, 31);
             p.cubicTo(96, 44, 88, 64, 50, 90);
             p.closeSubpath();
             return p;
         }},
        {"info.circle.fill",
         [] {
             const Path glyph = unite({circle(50, 29, 6.5), rrect(44, 42, 12, 34, 3),
                                       rrect(37, 42, 19, 8, 3), rrect(37, 70, 26, 8, 3)});
             return circle(50, 50, 47).subtracted(glyph);
         }},
        {"keyboard",
         [] {
             Path p = rrectOutline(4, 22, 92, 56, 9, 6);
             for (int row = 0; row < 2; ++row) {
                 for (int col = 0; col < 6; ++col) {
                     p = p.united(rrect(15 + col * 12.4, 33 + row * 12, 8, 7, 2));
                 }
             }
             return p.united(rrect(27, 58, 46, 7, 2));
         }},
        {"lock.shield.fill",
         [] {
             const Path lock = unite({rrect(34, 46, 32, 26, 4), arc(50, 46, 10, 0, 180, 6.5)});
             const Path halo = stroke(lock, 5).united(lock);
             return shield().subtracted(halo).united(lock.subtracted(circle(50, 57, 4)));
         }},
        {"macwindow",
         [] {
             return unite({rrectOutline(6, 14, 88, 72, 10, 7), line(6, 34, 94, 34, 6)});
         }},
        {"mic.fill",
         [] {
             return unite({micCapsule(35, 4, 30, 56), micStand(50, 44, 26, 32, 7)});
         }},
        {"mic.slash",
         [] {
             const Path mic =
                 unite({stroke(micCapsule(36, 6, 28, 52), 7), micStand(50, 44, 26, 32, 7)});
             return mic.subtracted(line(10, 10, 90, 90, 18)).united(line(12, 12, 88, 88, 7));
         }},
        {"paintbrush",
         [] {
             Path bristles;
             bristles.moveTo(40, 56);
             bristles.cubicTo(28, 55, 19, 64, 19, 76);
             bristles.cubicTo(19, 84, 14, 90, 6, 93);
             bristles.cubicTo(24, 98, 44, 92, 48, 76);
             bristles.cubicTo(50, 68, 48, 60, 40, 56);
             bristles.closeSubpath();
             return unite({bristles, line(88, 10, 52, 52, 11), line(50, 54, 44, 60, 14)});
         }},
        {"pause.fill",
         [] {
             return unite({rrect(20, 12, 20, 76, 6), rrect(60, 12, 20, 76, 6)});
         }},
        {"play.fill",
         [] {
             return roundedPolygon({{26, 14}, {84, 50}, {26, 86}}, 10);
         }},
        {"plus.magnifyingglass",
         [] {
             return unite({ring(42, 42, 30, 8), line(64, 64, 90, 90, 12), line(42, 28, 42, 56, 7),
                           line(28, 42, 56, 42, 7)});
         }},
        {"record.circle",
         [] {
             return unite({ring(50, 50, 42, 8), circle(50, 50, 25)});
         }},
        {"record.circle.fill",
         [] {
             return circle(50, 50, 47).subtracted(circle(50, 50, 33)).united(circle(50, 50, 25));
         }},
        {"rectangle", [] { return rrectOutline(6, 20, 88, 60, 10, 7); }},
        {"rectangle.arrowtriangle.2.outward",
         [] {
             return unite({rrectOutline(4, 18, 92, 64, 10, 6),
                           roundedPolygon({{14, 50}, {30, 38}, {30, 62}}, 3),
                           roundedPolygon({{86, 50}, {70, 38}, {70, 62}}, 3)});
         }},
        {"rectangle.dashed",
         [] {
             QPainterPathStroker stroker;
             stroker.setWidth(7);
             stroker.setCapStyle(Qt::FlatCap);
             stroker.setDashPattern(QList<qreal>{2.2, 1.6});
             return stroker.createStroke(rrect(6, 20, 88, 60, 10)).simplified();
         }},
        {"rectangle.portrait", [] { return rrectOutline(22, 6, 56, 88, 10, 7); }},
        {"rectangle.stack",
         [] {
             return unite({rrectOutline(6, 32, 88, 60, 10, 7), line(16, 20, 84, 20, 6),
                           line(26, 8, 74, 8, 6)});
         }},
        {"scissors",
         [] {
             return unite({ring(27, 76, 14, 7), ring(73, 76, 14, 7), line(35, 64, 74, 8, 8),
                           line(65, 64, 26, 8, 8)});
         }},
        {"scope",
         [] {
             return unite({ring(50, 50, 34, 7), line(50, 4, 50, 26, 7), line(50, 74, 50, 96, 7),
                           line(4, 50, 26, 50, 7), line(74, 50, 96, 50, 7), circle(50, 50, 7)});
         }},
        {"sparkles",
         [] {
             return unite({sparkle(40, 58, 36), sparkle(76, 22, 17), sparkle(80, 78, 11)});
         }},
        {"speaker.slash",
         [] {
             const Path speaker = stroke(speakerBody(), 6);
             return speaker.subtracted(line(8, 8, 92, 92, 18)).united(line(10, 10, 90, 90, 7));
         }},
        {"speaker.wave.2.fill",
         [] {
             return unite(
                 {speakerBody(), arc(48, 50, 18, -42, 84, 7), arc(48, 50, 34, -45, 90, 7)});
         }},
        {"square.and.arrow.up.fill",
         [] {
             const Path box = rrect(14, 36, 72, 60, 12).subtracted(rrect(38, 28, 24, 40, 10));
             return unite(
                 {box, line(50, 14, 50, 64, 8), polyline({{32, 30}, {50, 12}, {68, 30}}, 8)});
         }},
        {"star.fill",
         [] { return star(50, 52, 48, 20, 5).united(stroke(star(50, 52, 48, 20, 5), 6)); }},
        {"stop.fill", [] { return rrect(16, 16, 68, 68, 12); }},
        {"trash",
         [] {
             return unite(
                 {line(10, 22, 90, 22, 7), polyline({{38, 21}, {38, 10}, {62, 10}, {62, 21}}, 6),
                  polyline({{19, 24}, {25, 92}, {75, 92}, {81, 24}}, 7), line(38, 38, 39, 78, 5),
                  line(50, 38, 50, 78, 5), line(62, 38, 61, 78, 5)});
         }},
        {"video.badge.waveform",
         [] {
             Path body = rrect(4, 24, 62, 56, 12);
             const qreal heights[] = {10, 26, 36, 20, 12};
             for (int i = 0; i < 5; ++i) {
                 body =
                     body.subtracted(rrect(14 + i * 9.5, 52 - heights[i] / 2, 5, heights[i], 2.5));
             }
             return body.united(roundedPolygon({{70, 44}, {94, 30}, {94, 74}, {70, 60}}, 6));
         }},
        {"viewfinder",
         [] {
             return unite({polyline({{8, 32}, {8, 8}, {32, 8}}, 8),
                           polyline({{68, 8}, {92, 8}, {92, 32}}, 8),
                           polyline({{92, 68}, {92, 92}, {68, 92}}, 8),
                           polyline({{32, 92}, {8, 92}, {8, 68}}, 8)});
         }},
        {"waveform.and.mic",
         [] {
             return unite({line(8, 40, 8, 60, 7), line(20, 28, 20, 72, 7), line(32, 18, 32, 82, 7),
                           line(44, 34, 44, 66, 7), micCapsule(62, 8, 24, 42),
                           micStand(74, 36, 19, 26, 6)});
         }},
        {"xmark", [] { return xmarkStroke(31, 11); }},
        {"xmark.circle.fill", [] { return circle(50, 50, 47).subtracted(xmarkStroke(16, 11)); }},
    };
    return table;
}

Path placeholder() {
    return rrectOutline(12, 12, 76, 76, 14, 7);
}

QMutex& cacheMutex() {
    static QMutex mutex;
    return mutex;
}

}  // namespace

QStringList knownNames() {
    QStringList names;
    for (const auto& entry : builders()) names << entry.first;
    return names;
}

bool isKnown(const QString& name) {
    return builders().count(name) > 0;
}

QPainterPath path(const QString& name) {
    static QHash<QString, Path> cache;
    static QSet<QString> reported;
    QMutexLocker lock(&cacheMutex());
    if (auto it = cache.constFind(name); it != cache.constEnd()) return *it;
    Path result;
    const auto& table = builders();
    if (auto it = table.find(name); it != table.end()) {
        // Keep the fill rule the set operations chose: their holes are only holes under it.
        result = it->second();
    } else {
        if (!reported.contains(name)) {
            reported.insert(name);
            qCWarning(platform::logCategory("Ui"))
                << "no drawing for the symbol" << name << "- drawing a placeholder";
        }
        result = placeholder();
    }
    cache.insert(name, result);
    return result;
}

void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) {
    if (rect.isEmpty()) return;
    const qreal side = std::min(rect.width(), rect.height());
    const QPainterPath glyph = path(name);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    QTransform t;
    t.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    t.scale(side / 100.0, side / 100.0);
    painter.setTransform(t, true);
    painter.drawPath(glyph);
    painter.restore();
}

QPixmap pixmap(const QString& name, QSize size, const QColor& color, qreal devicePixelRatio) {
    if (size.isEmpty()) return {};
    qreal dpr = devicePixelRatio;
    if (dpr <= 0) dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap result(size * dpr);
    result.setDevicePixelRatio(dpr);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    paint(painter, name, QRectF(QPointF(0, 0), QSizeF(size)), color);
    return result;
}

QIcon icon(const QString& name, QSize size, const QColor& color) {
    QIcon result;
    result.addPixmap(pixmap(name, size, color), QIcon::Normal);
    QColor dimmed = color;
    dimmed.setAlphaF(color.alphaF() * 0.35f);
    result.addPixmap(pixmap(name, size, dimmed), QIcon::Disabled);
    return result;
}

QIcon iconForFont(const QString& name, qreal points, const QColor& color) {
    const int side = qCeil(sizeForFont(points));
    return icon(name, QSize(side, side), color);
}

qreal sizeForFont(qreal points) {
    return points * 1.15;
}

}  // namespace clipvane::ui::Icons
