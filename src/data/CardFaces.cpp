/*
 * Builds the view definitions of the card faces in memory and hands them out by name. Small
 * helpers turn names and coordinates into layout objects, and frontFace and backFace put these on
 * top of a shared base that names the table and its columns. searchView takes a fresh front face
 * and changes its condition, argument, band height, fonts and positions, finding objects by name,
 * so the object names in frontFace are keys that must stay in step with the tables there. The
 * first call of faces() builds the whole set; later calls and the public lookups read that one
 * constant copy.
 */
#include "data/CardFaces.h"

#include "data/CardColumns.h"

#include <array>

namespace data {
namespace {

using engine::Align;
using engine::FontSpec;
using engine::LayoutObject;
using engine::ViewDefinition;
namespace colors = engine::colors;

const QString kSong = QStringLiteral("宋体");
const QString kKai = QStringLiteral("楷体_GB2312");
const QString kArial = QStringLiteral("Arial");

// Weight 400 is regular and 700 bold. Any other FontSpec field keeps its default, which lets
// searchView rebuild a font from face, points and weight without losing anything set here.
FontSpec font(const QString& face, int points, int weight = 400) {
    FontSpec f;
    f.face = face;
    f.points = points;
    f.weight = weight;
    return f;
}

// Shared start for the column, text and computed objects. Text is black unless the caller changes
// it afterwards, as frontFace does for "name"; column, text and wrap stay at their defaults for
// the caller to fill in.
LayoutObject box(LayoutObject::Kind kind, const QString& name, int x, int y, int width, int height,
                 const FontSpec& f, quint32 background, Align align) {
    LayoutObject o;
    o.kind = kind;
    o.name = name;
    o.x = x;
    o.y = y;
    o.width = width;
    o.height = height;
    o.font = f;
    o.color = colors::Black;
    o.background = background;
    o.align = align;
    return o;
}

// The object takes the name of its column, so "dwdz" is both the field shown and the key by which
// searchView finds the box. Transparent by default, whereas a label must state its background.
LayoutObject column(const QString& name, int x, int y, int width, int height, const FontSpec& f,
                    quint32 background = colors::Transparent, Align align = Align::Left) {
    LayoutObject o =
        box(LayoutObject::Kind::Column, name, x, y, width, height, f, background, align);
    // box() sets only the object's name; this is what ties it to the data.
    o.column = name;
    return o;
}

// Fixed text: no column is set, so its name (t_1, jyfw_t) serves only to identify the object.
LayoutObject label(const QString& name, const QString& text, int x, int y, int width, int height,
                   const FontSpec& f, quint32 background, Align align = Align::Left) {
    LayoutObject o = box(LayoutObject::Kind::Text, name, x, y, width, height, f, background, align);
    o.text = text;
    return o;
}

// A computed field that shows one column, as " qtdh " does.
LayoutObject computed(const QString& name, const QString& columnName, int x, int y, int width,
                      int height, const FontSpec& f) {
    // Unlike column(), the object name and the column differ: compute_1 shows qtdh and gets the
    // text " qtdh ", with a blank on either side.
    LayoutObject o =
        box(LayoutObject::Kind::Computed, name, x, y, width, height, f, colors::White, Align::Left);
    o.column = columnName;
    o.text = u' ' + columnName + u' ';
    return o;
}

// Each face starts with the full column list, not just the columns it draws, so a layout may place
// any card column without touching the query. No updateTable or key columns are set here; the
// definitions in CardListing.cpp set both.
ViewDefinition baseDefinition(const QString& name) {
    ViewDefinition d;
    d.name = name;
    d.table = QString::fromUtf16(kCardTable);
    d.columns = cardColumnSpecs();
    d.background = colors::White;
    return d;
}

// Sets no condition or argument: searchView fills those in on its own copy, and the plain front
// face keeps none.
ViewDefinition frontFace() {
    ViewDefinition d = baseDefinition(QStringLiteral("dw_mp_z"));
    d.detailHeight = 1240;
    const FontSpec song10 = font(kSong, 10);
    const FontSpec arial10 = font(kArial, 10);
    constexpr quint32 opaque = colors::White;

    // Taken out of the list below because column() has no parameter for wrapping or text color;
    // the same goes for "name".
    LayoutObject dwmc = column(QStringLiteral("dwmc"), 41, 52, 2624, 392, font(kSong, 24, 700),
                               colors::Transparent, Align::Center);
    dwmc.wrap = true;
    LayoutObject name = column(QStringLiteral("name"), 530, 452, 1120, 212, font(kKai, 32, 700),
                               colors::Transparent, Align::Center);
    name.color = colors::Blue;
    // Built by hand instead of through box(): a line is given by two end points and a pen width,
    // not by width and height. At y 728 it separates the heading, whose lowest box ends at 452 +
    // 212 = 664, from the contact rows that start at 772.
    LayoutObject line;
    line.kind = LayoutObject::Kind::Line;
    line.name = QStringLiteral("l_1");
    line.x = 18;
    line.y = 728;
    line.x2 = 2661;
    line.y2 = 728;
    line.penWidth = 14;
    line.color = colors::Navy;

    // Contact rows lie about 100 units apart. The last visible boxes end at 1160 + 76 = 1236, just
    // inside the band of 1240, so a further row needs a larger detailHeight. Renaming an object
    // here silently drops its move or font change in searchView, where an unmatched name is simply
    // passed over.
    d.objects = {
        dwmc,
        name,
        column(QStringLiteral("zhic"), 1673, 532, 983, 128, font(kSong, 20), colors::Transparent,
               Align::Center),
        line,
        label(QStringLiteral("t_1"), QStringLiteral("单位地址："), 59, 776, 306, 64, song10,
              opaque),
        column(QStringLiteral("dwdz"), 393, 772, 2222, 76, song10),
        label(QStringLiteral("t_2"), QStringLiteral("办公电话："), 64, 876, 297, 64, song10,
              opaque),
        column(QStringLiteral("bgdh"), 398, 868, 850, 76, song10),
        label(QStringLiteral("t_3"), QStringLiteral("传  真："), 1358, 872, 242, 64, song10,
              opaque),
        column(QStringLiteral("bgcz"), 1650, 872, 850, 76, song10),
        label(QStringLiteral("t_4"), QStringLiteral("移动电话："), 59, 972, 306, 64, song10,
              opaque),
        column(QStringLiteral("yddh"), 389, 968, 850, 76, song10),
        label(QStringLiteral("t_5"), QStringLiteral("传  呼："), 1362, 968, 229, 64, song10,
              opaque),
        column(QStringLiteral("chuj"), 1655, 964, 850, 76, song10),
        label(QStringLiteral("t_8"), QStringLiteral("邮政编码："), 59, 1072, 297, 64, song10,
              opaque),
        column(QStringLiteral("yzbm"), 389, 1068, 302, 76, song10),
        label(QStringLiteral("t_9"), QStringLiteral("OICQ:"), 1371, 1072, 229, 64, song10, opaque),
        column(QStringLiteral("oicq"), 1655, 1064, 466, 76, song10),
        label(QStringLiteral("t_10"), QStringLiteral("其他电话："), 64, 1168, 293, 60, song10,
              opaque),
        computed(QStringLiteral("compute_1"), QStringLiteral("qtdh"), 389, 1160, 846, 76, song10),
        label(QStringLiteral("t_11"), QStringLiteral("其他联系："), 1362, 1176, 283, 60, song10,
              opaque),
        computed(QStringLiteral("compute_2"), QStringLiteral("qtqq"), 1659, 1160, 256, 76, song10),
        // Below the band: kept in the layout, never drawn on the front face.
        label(QStringLiteral("t_6"), QStringLiteral("公司网站："), 50, 1280, 297, 64, song10,
              opaque),
        column(QStringLiteral("zhuy"), 370, 1272, 850, 76, arial10),
        label(QStringLiteral("t_7"), QStringLiteral("Email:"), 1376, 1284, 238, 64, arial10,
              opaque),
        column(QStringLiteral("mail"), 1632, 1276, 960, 76, arial10),
    };
    return d;
}

ViewDefinition backFace() {
    ViewDefinition d = baseDefinition(QStringLiteral("dw_mp_f"));
    // The back face is fetched for a single card by its number. The name after the colon and the
    // entry in arguments have to agree.
    d.where = QStringLiteral("mp.code = :s_code");
    d.arguments = {QStringLiteral("s_code")};
    d.detailHeight = 1224;
    const FontSpec song10 = font(kSong, 10);
    constexpr quint32 none = colors::Transparent;
    // Both long texts wrap inside tall boxes: the first ends at 40 + 352 = 392, the second runs
    // from 412 to 760, and the next row starts at 800. Making either taller means moving what
    // follows.
    LayoutObject jyfw = column(QStringLiteral("jyfw"), 398, 40, 2094, 352, song10);
    jyfw.wrap = true;
    LayoutObject zycp = column(QStringLiteral("zycp"), 393, 412, 2094, 348, song10);
    zycp.wrap = true;
    d.objects = {
        label(QStringLiteral("jyfw_t"), QStringLiteral("经营范围："), 46, 40, 315, 64, song10, none,
              Align::Right),
        jyfw,
        label(QStringLiteral("zycp_t"), QStringLiteral("主要产品："), 41, 412, 325, 64, song10,
              none, Align::Right),
        zycp,
        label(QStringLiteral("khyh_t"), QStringLiteral("开户银行："), 32, 800, 334, 64, song10,
              none, Align::Right),
        column(QStringLiteral("khyh"), 393, 800, 2098, 76, song10),
        label(QStringLiteral("yhzh_t"), QStringLiteral("银行帐号："), 9, 916, 366, 64, song10, none,
              Align::Right),
        column(QStringLiteral("yhzh"), 407, 916, 850, 76, song10),
        label(QStringLiteral("jtdh_t"), QStringLiteral("家庭电话："), 59, 1040, 315, 64, song10,
              none, Align::Right),
        column(QStringLiteral("jtdh"), 402, 1036, 850, 76, song10),
    };
    return d;
}

// A new place for one object, keyed by its name. The name is a plain character pointer so that the
// table of moves can be constexpr, which a QString member would prevent.
struct Move {
    const char16_t* object;
    int x, y, width, height;
};

// Place of the "zhic" box in one search view. There is no height, since the box keeps the 128 it
// has on the front face.
struct TitleBox {
    int x, y, width;
};

ViewDefinition searchView(const QString& name, const QString& where, const QString& argument,
                          TitleBox title) {
    // frontFace() returns a new definition on each call, so the edits below touch neither the
    // plain front face nor another search view.
    ViewDefinition d = frontFace();
    d.name = name;
    d.where = where;
    d.arguments = {argument};
    d.detailHeight = 1356;
    // Objects listed here switch to Arial; the others keep their face, and all keep their size and
    // weight. The list is static because every search view uses the same one.
    static const QStringList arialObjects = {
        QStringLiteral("dwdz"), QStringLiteral("bgdh"), QStringLiteral("bgcz"),
        QStringLiteral("yddh"), QStringLiteral("chuj"), QStringLiteral("yzbm"),
        QStringLiteral("oicq"), QStringLiteral("zhuy"), QStringLiteral("mail"),
        QStringLiteral("t_3"),  QStringLiteral("t_7"),  QStringLiteral("t_9")};
    // Makes room for the website and e-mail row: it rises from about 1280 to 1072, the yzbm row
    // drops from 1068 to 1168, and the compute row from 1160 to about 1268. The lowest box then
    // ends at 1268 + 76 = 1344, within the band of 1356 set above.
    static constexpr std::array<Move, 12> moves = {{
        {u"t_6", 69, 1076, 297, 64},
        {u"zhuy", 393, 1072, 850, 76},
        {u"t_7", 1371, 1076, 238, 64},
        {u"mail", 1655, 1068, 960, 76},
        {u"t_8", 73, 1172, 297, 64},
        {u"yzbm", 398, 1168, 302, 76},
        {u"t_9", 1371, 1168, 229, 64},
        {u"oicq", 1655, 1168, 466, 76},
        {u"t_10", 73, 1276, 293, 60},
        {u"compute_1", 393, 1268, 846, 76},
        {u"t_11", 1362, 1276, 283, 60},
        {u"compute_2", 1659, 1264, 256, 76},
    }};
    for (LayoutObject& o : d.objects) {
        // The line carries no text and stays where it is, so neither font nor moves apply.
        if (o.kind == LayoutObject::Kind::Line)
            continue;
        o.font = font(arialObjects.contains(o.name) ? kArial : o.font.face, o.font.points,
                      o.font.weight);
        // Names in the table are unique, so at most one entry matches an object and the order of
        // entries does not matter.
        for (const Move& m : moves) {
            if (o.name == QStringView(m.object)) {
                o.x = m.x;
                o.y = m.y;
                o.width = m.width;
                o.height = m.height;
            }
        }
        // Handled apart from the table because this position varies from view to view while the
        // moves are common to all.
        if (o.name == u"zhic") {
            o.x = title.x;
            o.y = title.y;
            o.width = title.width;
        }
    }
    return d;
}

// The array size must equal the number of initializers in faces(): one too many does not compile,
// one too few leaves a nameless view that cardFaceNames() would list. The member empty is never
// filled and is what a failed lookup returns.
struct Faces {
    std::array<ViewDefinition, 11> views;
    ViewDefinition empty;
};

const Faces& faces() {
    // A function-local static is built once, on first use, even when several threads arrive
    // together; being const, it can then be read through references.
    static const Faces all = [] {
        Faces f;
        // like(u"dwmc", u"s_dwmc") gives "mp.dwmc LIKE :s_dwmc". No wildcard is added, so a search
        // for part of a text needs the % signs in the argument's value.
        auto like = [](const char16_t* column, const char16_t* argument) -> QString {
            return u"mp." + QStringView(column) + u" LIKE :" + QStringView(argument);
        };
        const TitleBox narrow{1673, 544, 974};
        const TitleBox common{1664, 540, 1001};
        // The order here is the order of cardFaceNames(). dw_mp_z_4 compares four columns with one
        // argument, so s_dh is listed once though the condition uses it four times; dw_mp_z_5 is
        // the search that asks for an exact match.
        f.views = {
            frontFace(),
            backFace(),
            searchView(QStringLiteral("dw_mp_z_2"), like(u"dwmc", u"s_dwmc"),
                       QStringLiteral("s_dwmc"), narrow),
            searchView(QStringLiteral("dw_mp_z_3"), like(u"name", u"s_xm"), QStringLiteral("s_xm"),
                       common),
            searchView(QStringLiteral("dw_mp_z_4"),
                       QStringLiteral("mp.bgdh LIKE :s_dh OR mp.bgcz LIKE :s_dh OR "
                                      "mp.yddh LIKE :s_dh OR mp.qtdh LIKE :s_dh"),
                       QStringLiteral("s_dh"), {1664, 540, 1010}),
            searchView(QStringLiteral("dw_mp_z_5"), QStringLiteral("mp.xsbh = :s_bh"),
                       QStringLiteral("s_bh"), {1669, 540, 987}),
            searchView(QStringLiteral("dw_mp_z_6"), like(u"jyfw", u"s_fw"), QStringLiteral("s_fw"),
                       {1659, 540, 997}),
            searchView(QStringLiteral("dw_mp_z_7"), like(u"zycp", u"s_cp"), QStringLiteral("s_cp"),
                       common),
            searchView(QStringLiteral("dw_mp_z_8"), like(u"hyfl", u"s_hy"), QStringLiteral("s_hy"),
                       common),
            searchView(QStringLiteral("dw_mp_z_9"), like(u"dwpy", u"s_dwpy"),
                       QStringLiteral("s_dwpy"), narrow),
            searchView(QStringLiteral("dw_mp_z_a"), like(u"xmpy", u"s_xmpy"),
                       QStringLiteral("s_xmpy"), common),
        };
        return f;
    }();
    return all;
}

} // namespace

const engine::ViewDefinition& cardFace(QStringView name) {
    const Faces& all = faces();
    // Names are compared exactly, case included. A linear search is enough for so few views.
    for (const ViewDefinition& d : all.views) {
        if (d.name == name)
            return d;
    }
    return all.empty;
}

bool isCardFace(QStringView name) {
    // Works because each view has a name and the fallback has none; an empty name is therefore no
    // card face either.
    return !cardFace(name).name.isEmpty();
}

QStringList cardFaceNames() {
    QStringList names;
    for (const ViewDefinition& d : faces().views)
        names.append(d.name);
    return names;
}

} // namespace data
