#!/usr/bin/python3
"""Typesets business cards with Pango and Cairo and takes them as a phone would: a fourth set.

Written apart from make_cards.py, paint_cards.py and shoot_cards.py and sharing no code, fonts,
layouts, label words, names, places or organisations with them, so that its photos measure the
scanner on cards it was never fitted to. The photos are made once with a fixed seed and only
measured, never looked into for new rules.

    take_cards.py OUT_DIR [--count 60] [--seed 8191] --fonts DIR

Writes OUT_DIR/tNN.jpg and OUT_DIR/truth.json ({"tNN.jpg": {"fields": {column: value}, ...}}),
each field exactly as printed (an address on two lines is one value, its lines joined). Text is
shaped by Pango (HarfBuzz) and drawn by Cairo, so kerning, hinting and anti-aliasing are not
Pillow's. Layouts: a logo beside the company, a vertical card set top to bottom, identity and
contacts in two columns, a coloured band, white on a dark card, English first, a QR code beside
the contacts, a centred card. Labels: full-width colons, other words, English abbreviations,
drawn icons, a column of small capitals, none.

Fonts, fetched from Debian and unpacked under DIR, never installed (fontconfig is pointed at DIR
only, so nothing falls back to a font of the machine): Noto Sans CJK SC Light, DemiLight, Medium
and Black, Noto Serif CJK SC Light, Medium, SemiBold and Black, Lato, Linux Libertine and
Biolinum, Cantarell. A face is used only where it has every character it prints.

    apt-get download fonts-noto-cjk-extra fonts-lato fonts-linuxlibertine fonts-cantarell
    for d in *.deb; do dpkg-deb -x "$d" DIR; done

Needs python3-gi with gir1.2-pango-1.0 and python3-gi-cairo, NumPy and OpenCV (python3-numpy,
python3-opencv). The photos come out the same on every run with the same fonts.
"""
import argparse
import ctypes
import json
import math
import os
import random
import sys
import tempfile

import numpy as np

# Chinese faces (Pango family and weight): the weights of Noto CJK that the other generators do
# not use; a Latin family, or none for the Chinese face's own, is set before them for digits
# and words.
HAN = {
    "sans-light": ("Noto Sans CJK SC", "LIGHT"),
    "sans-demilight": ("Noto Sans CJK SC", "SEMILIGHT"),
    "sans-medium": ("Noto Sans CJK SC", "MEDIUM"),
    "sans-black": ("Noto Sans CJK SC", "HEAVY"),
    "serif-light": ("Noto Serif CJK SC", "LIGHT"),
    "serif-medium": ("Noto Serif CJK SC", "MEDIUM"),
    "serif-semibold": ("Noto Serif CJK SC", "SEMIBOLD"),
    "serif-black": ("Noto Serif CJK SC", "HEAVY"),
}
LATIN = ["Lato", "Linux Libertine O", "Linux Biolinum O", "Cantarell", ""]
BODY = ["sans-light", "sans-demilight", "serif-light", "serif-medium", "sans-medium"]
DISPLAY = ["sans-black", "sans-medium", "serif-semibold", "serif-black", "serif-medium"]

SURNAMES = [("柳", "Liu"), ("章", "Zhang"), ("岳", "Yue"), ("温", "Wen"), ("骆", "Luo"), ("俞", "Yu"),
            ("颜", "Yan"), ("鲁", "Lu"), ("葛", "Ge"), ("柏", "Bai"), ("詹", "Zhan"), ("甘", "Gan"),
            ("祁", "Qi"), ("阮", "Ruan"), ("饶", "Rao"), ("管", "Guan"), ("凌", "Ling"), ("霍", "Huo"),
            ("聂", "Nie"), ("庞", "Pang"), ("靳", "Jin"), ("裴", "Pei"), ("车", "Che"), ("滕", "Teng"),
            ("翁", "Weng"), ("褚", "Chu")]
DOUBLE = [("公孙", "Gongsun"), ("令狐", "Linghu"), ("端木", "Duanmu"), ("夏侯", "Xiahou")]
GIVEN = [("一帆", "Yifan"), ("沐辰", "Muchen"), ("景行", "Jingxing"), ("若楠", "Ruonan"),
         ("知秋", "Zhiqiu"), ("雨桐", "Yutong"), ("嘉树", "Jiashu"), ("亦舒", "Yishu"),
         ("可馨", "Kexin"), ("泽宇", "Zeyu"), ("启航", "Qihang"), ("芷若", "Zhiruo"),
         ("承志", "Chengzhi"), ("婉清", "Wanqing"), ("家齐", "Jiaqi"), ("思彤", "Sitong"),
         ("卫东", "Weidong"), ("建平", "Jianping"), ("淑琴", "Shuqin"), ("德胜", "Desheng"),
         ("琦", "Qi"), ("岚", "Lan"), ("彬", "Bin"), ("珂", "Ke"), ("朗", "Lang")]
# City, province (None for a region's seat written without it), area code, postcode head,
# districts, roads.
CITIES = [
    ("太原", "山西省", "0351", "030", ["小店区", "迎泽区"], ["长风街", "府西街", "并州北路"]),
    ("大连", "辽宁省", "0411", "116", ["中山区", "沙河口区"], ["友好路", "鲁迅路", "港湾街"]),
    ("哈尔滨", "黑龙江省", "0451", "150", ["南岗区", "道里区"], ["中央大街", "红军街", "学府路"]),
    ("长春", "吉林省", "0431", "130", ["南关区", "绿园区"], ["人民大街", "自由大路", "亚泰大街"]),
    ("常州", "江苏省", "0519", "213", ["天宁区", "新北区"], ["延陵西路", "太湖东路", "和平北路"]),
    ("扬州", "江苏省", "0514", "225", ["广陵区", "邗江区"], ["文昌中路", "江阳中路", "维扬路"]),
    ("绍兴", "浙江省", "0575", "312", ["越城区", "柯桥区"], ["胜利东路", "环城西路", "笛扬路"]),
    ("泉州", "福建省", "0595", "362", ["丰泽区", "鲤城区"], ["田安路", "泉秀路", "刺桐路"]),
    ("珠海", "广东省", "0756", "519", ["香洲区", "横琴新区"], ["情侣中路", "九洲大道", "迎宾南路"]),
    ("洛阳", "河南省", "0379", "471", ["洛龙区", "涧西区"], ["开元大道", "中州中路", "王城大道"]),
    ("桂林", "广西壮族自治区", "0773", "541", ["七星区", "秀峰区"], ["漓江路", "穿山路", "骝马山路"]),
    ("徐州", "江苏省", "0516", "221", ["云龙区", "泉山区"], ["淮海东路", "和平大道", "彭城路"]),
    ("芜湖", "安徽省", "0553", "241", ["镜湖区", "鸠江区"], ["赭山路", "九华山路", "银湖北路"]),
    ("惠州", "广东省", "0752", "516", ["惠城区", "仲恺区"], ["麦地路", "演达大道", "江北文昌一路"]),
    ("呼和浩特", "内蒙古自治区", "0471", "010", ["新城区", "赛罕区"], ["新华大街", "大学西街", "昭乌达路"]),
    ("乌鲁木齐", "新疆维吾尔自治区", "0991", "830", ["天山区", "沙依巴克区"], ["友好北路", "新华北路", "南湖路"]),
]
CITY_EN = {"太原": "Taiyuan", "大连": "Dalian", "哈尔滨": "Harbin", "长春": "Changchun",
           "常州": "Changzhou", "扬州": "Yangzhou", "绍兴": "Shaoxing", "泉州": "Quanzhou",
           "珠海": "Zhuhai", "洛阳": "Luoyang", "桂林": "Guilin", "徐州": "Xuzhou", "芜湖": "Wuhu",
           "惠州": "Huizhou", "呼和浩特": "Hohhot", "乌鲁木齐": "Urumqi"}
TOWERS = ["中汇广场", "万科中心", "星河湾写字楼", "嘉里中心", "恒隆广场", "信达金融港", "保利商务中心",
          "软件园二期", "创智天地"]
BRANDS = [("澜石", "Lanshi"), ("泓景", "Hongjing"), ("瑞禾", "Ruihe"), ("曜辰", "Yaochen"),
          ("知行", "Zhixing"), ("青峦", "Qingluan"), ("云杉", "Yunshan"), ("朗润", "Langrun"),
          ("沐光", "Muguang"), ("星澄", "Xingcheng"), ("拓维", "Tuowei"), ("鼎峰", "Dingfeng"),
          ("南屿", "Nanyu"), ("北辰", "Beichen")]
ORGS = [
    ("{c}{b}环保科技有限公司", "{B} Environmental Technology Co., Ltd."),
    ("{b}新能源汽车销售服务有限公司", "{B} New Energy Vehicle Sales & Service Co., Ltd."),
    ("{c}{b}茶业有限公司", "{B} Tea Co., Ltd."),
    ("{b}知识产权代理事务所", "{B} Intellectual Property Agency"),
    ("{c}{b}精密机械制造有限公司", "{B} Precision Machinery Co., Ltd."),
    ("{b}进出口贸易有限公司", "{B} Import & Export Co., Ltd."),
    ("{c}{b}文化旅游发展有限公司", "{B} Culture & Tourism Development Co., Ltd."),
    ("{b}信息技术股份有限公司", "{B} Information Technology Co., Ltd."),
    ("{c}农村商业银行{b}支行", "{C} Rural Commercial Bank, {B} Sub-branch"),
    ("{c}{b}实验学校", "{C} {B} Experimental School"),
    ("{b}人力资源服务有限公司", "{B} Human Resources Services Co., Ltd."),
    ("{c}{b}家具有限公司", "{B} Furniture Co., Ltd."),
    ("{b}检测认证有限公司", "{B} Testing & Certification Co., Ltd."),
    ("{c}{b}眼科诊所", "{C} {B} Eye Clinic"),
    ("{b}智能装备研究所", "{B} Intelligent Equipment Institute"),
]
TITLES = [("首席执行官", "CEO"), ("总裁", "President"), ("销售代表", "Sales Representative"),
          ("业务经理", "Business Manager"), ("项目主管", "Project Supervisor"),
          ("质量总监", "Quality Director"), ("高级合伙人", "Senior Partner"),
          ("专利代理人", "Patent Attorney"), ("运营总监", "Operations Director"),
          ("品牌经理", "Brand Manager"), ("总工程师", "Chief Engineer"),
          ("客服主管", "Customer Service Supervisor"), ("校长", "Principal"),
          ("主任医师", "Chief Physician"), ("支行行长", "Branch President"),
          ("外贸业务员", "Export Sales"), ("工艺工程师", "Process Engineer")]
MOTTOS = ["以匠心 致未来", "绿水青山 就是金山银山", "让每一次合作都值得", "稳健 · 可信 · 长久"]

ORDER = ["bgdh", "yddh", "bgcz", "mail", "zhuy", "oicq", "qtqq", "yzbm"]
LABELS = {
    "colon": {"bgdh": "电话：", "yddh": "手机：", "bgcz": "传真：", "mail": "邮箱：", "zhuy": "网址：",
              "dwdz": "地址：", "yzbm": "邮编：", "oicq": "QQ：", "qtqq": "微信："},
    "words": {"bgdh": "座机：", "yddh": "移动：", "bgcz": "传真号：", "mail": "电邮：", "zhuy": "官网：",
              "dwdz": "办公地址：", "yzbm": "邮编：", "oicq": "QQ号：", "qtqq": "微信号："},
    "abbrev": {"bgdh": "Tel: ", "yddh": "Cell: ", "bgcz": "Fax: ", "mail": "Mail: ", "zhuy": "Web: ",
               "dwdz": "Addr: ", "yzbm": "Zip: ", "oicq": "QQ: ", "qtqq": "WeChat: "},
    "caps": {"bgdh": "TEL", "yddh": "MOB", "bgcz": "FAX", "mail": "MAIL", "zhuy": "WEB", "dwdz": "ADD",
             "yzbm": "ZIP", "oicq": "QQ", "qtqq": "WX"},
    "icons": {"oicq": "QQ ", "qtqq": "微信 "},
    "none": {},
}
# Without a label or an icon a fax, a postcode, a QQ number or a WeChat name is not told apart
# from other numbers and words, so cards without labels do not print them.
UNLABELLED = ["bgdh", "yddh", "mail", "zhuy"]
ICONS = {"bgdh": "phone", "yddh": "mobile", "bgcz": "fax", "mail": "mail", "zhuy": "globe", "dwdz": "pin"}
LAYOUTS = ["logo", "vertical", "columns", "band", "dark", "english", "qr", "centred"]
LABEL_STYLES = ["colon", "words", "abbrev", "caps", "icons", "none"]
INKS = [(0.12, 0.12, 0.14), (0.16, 0.2, 0.32), (0.2, 0.17, 0.13), (0.1, 0.22, 0.18)]
ACCENTS = [(0.72, 0.13, 0.15), (0.06, 0.36, 0.6), (0.05, 0.45, 0.35), (0.85, 0.45, 0.05),
           (0.38, 0.2, 0.55), (0.62, 0.5, 0.2)]
DARKS = [(0.1, 0.12, 0.18), (0.14, 0.14, 0.14), (0.05, 0.22, 0.2), (0.3, 0.07, 0.1)]
PAPERS = [(1.0, 1.0, 1.0), (0.98, 0.97, 0.93), (0.96, 0.97, 0.98), (0.99, 0.96, 0.9)]

Pango = PangoCairo = cairo = cv2 = None


def load_libraries(fonts):
    """Points fontconfig at the fetched fonts alone, then loads Pango."""
    global Pango, PangoCairo, cairo, cv2
    conf = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
    conf.write('<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>'
               f"<dir>{os.path.abspath(fonts)}</dir>"
               f"<cachedir>{tempfile.gettempdir()}/take-cards-fc</cachedir></fontconfig>")
    conf.close()
    os.environ["FONTCONFIG_FILE"] = conf.name
    import gi
    gi.require_version("Pango", "1.0")
    gi.require_version("PangoCairo", "1.0")
    from gi.repository import Pango as P, PangoCairo as PC
    import cairo as C
    import cv2 as CV
    Pango, PangoCairo, cairo, cv2 = P, PC, C, CV
    fm = PangoCairo.FontMap.get_default()
    ctx = fm.create_context()
    for family, weight in list(HAN.values()) + [(f, "NORMAL") for f in LATIN if f]:
        found = font_of(family, weight).describe()
        if found.get_family() != family or found.get_weight() != getattr(Pango.Weight, weight):
            raise SystemExit(f"font {family} {weight} not found under {fonts} (got {found.to_string()}); see --fonts")
    os.unlink(conf.name)  # fontconfig has read it by now


_fonts = {}


def font_of(family, weight="NORMAL"):
    key = (family, weight)
    if key not in _fonts:
        fm = PangoCairo.FontMap.get_default()
        desc = Pango.FontDescription.from_string(family + " 20")
        desc.set_weight(getattr(Pango.Weight, weight))
        _fonts[key] = fm.load_font(fm.create_context(), desc)
    return _fonts[key]


def covers(face, latin, text):
    """Every character printed must be in the font that prints it: no silent fallback."""
    han = font_of(*HAN[face])
    lat = font_of(latin) if latin else han
    for ch in text:
        if ch == " ":
            continue
        if not (lat if ord(ch) < 0x250 else han).has_char(ch):
            return False
    return True


class Card:
    """A card face in pixels, drawn with Cairo at k pixels to the millimetre."""

    def __init__(self, w_mm, h_mm, k, paper):
        self.k = k
        self.w, self.h = int(w_mm * k), int(h_mm * k)
        self.surface = cairo.ImageSurface(cairo.FORMAT_RGB24, self.w, self.h)
        self.cr = cairo.Context(self.surface)
        self.cr.set_source_rgb(*paper)
        self.cr.paint()
        opts = cairo.FontOptions()
        opts.set_antialias(cairo.ANTIALIAS_GRAY)
        opts.set_hint_style(cairo.HINT_STYLE_NONE)
        opts.set_hint_metrics(cairo.HINT_METRICS_OFF)
        self.opts = opts

    def layout(self, text, face, latin, size, spacing=0.0):
        family, weight = HAN[face]
        lay = PangoCairo.create_layout(self.cr)
        PangoCairo.context_set_font_options(lay.get_context(), self.opts)
        lay.context_changed()
        desc = Pango.FontDescription.from_string((latin + "," if latin else "") + family)
        desc.set_weight(getattr(Pango.Weight, weight))
        desc.set_absolute_size(size * self.k * Pango.SCALE)
        lay.set_font_description(desc)
        if spacing:
            attrs = Pango.AttrList()
            attrs.insert(Pango.attr_letter_spacing_new(int(spacing * self.k * Pango.SCALE)))
            lay.set_attributes(attrs)
        lay.set_text(text, -1)
        return lay

    def width(self, text, face, latin, size, spacing=0.0):
        return self.layout(text, face, latin, size, spacing).get_extents()[1].width / Pango.SCALE / self.k

    def text(self, x, y, text, face, latin, size, ink, anchor="l", spacing=0.0, room=None):
        """Sets one line with its baseline at y (mm); shrinks it to fit room mm, never cuts it."""
        while room and size > 1.6 and self.width(text, face, latin, size, spacing) > room:
            size *= 0.95
        lay = self.layout(text, face, latin, size, spacing)
        w = lay.get_extents()[1].width / Pango.SCALE
        if room and w / self.k > room + 0.01:
            raise SystemExit(f"{text} does not fit in {room} mm")
        base = lay.get_baseline() / Pango.SCALE
        px = x * self.k - {"l": 0, "c": w / 2, "r": w}[anchor]
        self.cr.set_source_rgb(*ink)
        self.cr.move_to(px, y * self.k - base)
        PangoCairo.show_layout(self.cr, lay)
        return w / self.k

    def column(self, x, y, text, face, size, ink, step=1.12, room=None):
        """Sets text top to bottom, each character upright and centred on x; y is the top."""
        if room:
            size = min(size, room / (step * len(text)))
        for i, ch in enumerate(text):
            self.text(x, y + size * (0.88 + i * step), ch, face, "", size, ink, anchor="c")
        return size * step * len(text)

    def rect(self, x, y, w, h, colour, radius=0.0):
        cr, k = self.cr, self.k
        cr.new_path()
        if radius:
            r = radius * k
            cr.arc(x * k + w * k - r, y * k + r, r, -math.pi / 2, 0)
            cr.arc(x * k + w * k - r, y * k + h * k - r, r, 0, math.pi / 2)
            cr.arc(x * k + r, y * k + h * k - r, r, math.pi / 2, math.pi)
            cr.arc(x * k + r, y * k + r, r, math.pi, 1.5 * math.pi)
            cr.close_path()
        else:
            cr.rectangle(x * k, y * k, w * k, h * k)
        cr.set_source_rgb(*colour)
        cr.fill()

    def line(self, x0, y0, x1, y1, colour, width=0.2):
        cr, k = self.cr, self.k
        cr.set_source_rgb(*colour)
        cr.set_line_width(width * k)
        cr.move_to(x0 * k, y0 * k)
        cr.line_to(x1 * k, y1 * k)
        cr.stroke()

    def pixels(self):
        self.surface.flush()
        a = np.frombuffer(self.surface.get_data(), np.uint8).reshape(self.h, self.surface.get_stride() // 4, 4)
        return a[:, : self.w, :3].copy()  # Cairo keeps BGRx, as OpenCV wants


def icon(card, kind, x, y, s, colour, ring):
    """A small drawn pictogram of side s mm, centred on x and on the line's middle y."""
    cr, k = card.cr, card.k
    fg = colour
    if ring:
        card.cr.arc(x * k, y * k, s / 2 * k, 0, 2 * math.pi)
        cr.set_source_rgb(*colour)
        cr.fill()
        fg = (1, 1, 1)
        s *= 0.62
    cr.save()
    cr.translate(x * k, y * k)
    cr.scale(s * k / 10, s * k / 10)
    cr.set_source_rgb(*fg)
    cr.set_line_width(1.1)
    if kind == "phone":
        cr.move_to(-4, -3.5)
        cr.curve_to(-4.5, 1, -1, 4.5, 3.5, 4)
        cr.set_line_width(2.2)
        cr.stroke()
        for cx, cy in ((-3.2, -3.6), (3.6, 3.2)):
            cr.arc(cx, cy, 1.5, 0, 2 * math.pi)
            cr.fill()
    elif kind == "mobile":
        cr.rectangle(-2.6, -4.5, 5.2, 9)
        cr.stroke()
        cr.arc(0, 3.3, 0.6, 0, 2 * math.pi)
        cr.fill()
    elif kind == "fax":
        cr.rectangle(-4.5, -1, 9, 4.5)
        cr.stroke()
        cr.rectangle(-2.5, -4.5, 5, 3.5)
        cr.stroke()
        cr.rectangle(-2, 1, 4, 0.9)
        cr.fill()
    elif kind == "mail":
        cr.rectangle(-4.5, -3, 9, 6)
        cr.move_to(-4.5, -3)
        cr.line_to(0, 0.8)
        cr.line_to(4.5, -3)
        cr.stroke()
    elif kind == "globe":
        cr.arc(0, 0, 4.3, 0, 2 * math.pi)
        cr.stroke()
        cr.save()
        cr.scale(0.45, 1)
        cr.arc(0, 0, 4.3, 0, 2 * math.pi)
        cr.restore()
        cr.move_to(-4.3, 0)
        cr.line_to(4.3, 0)
        cr.stroke()
    else:  # pin
        cr.move_to(0, 4.8)
        cr.curve_to(-5.5, -1, -3.5, -4.8, 0, -4.8)
        cr.curve_to(3.5, -4.8, 5.5, -1, 0, 4.8)
        cr.fill()
        cr.set_source_rgb(*(colour if ring else (1, 1, 1)))
        cr.arc(0, -1.3, 1.4, 0, 2 * math.pi)
        cr.fill()
    cr.restore()


def logo(card, r, x, y, s, colour, brand, face):
    """A mark of side s mm with its top left at x, y."""
    cr, k = card.cr, card.k
    kind = r.choice(["seal", "rings", "bars", "leaf"])
    if kind == "seal" and covers(face, "", brand[0]):
        card.rect(x, y, s, s, colour, radius=s * 0.18)
        card.text(x + s / 2, y + s * 0.76, brand[0], face, "", s * 0.62, (1, 1, 1), anchor="c")
        return
    cx, cy = (x + s / 2) * k, (y + s / 2) * k
    cr.set_source_rgb(*colour)
    if kind == "bars":
        for i in range(3):
            h = s * (0.4 + 0.3 * i)
            card.rect(x + i * s * 0.36, y + s - h, s * 0.26, h, colour)
    elif kind == "leaf":
        cr.move_to(cx - s * 0.45 * k, cy + s * 0.45 * k)
        cr.curve_to(cx - s * 0.5 * k, cy - s * 0.4 * k, cx + s * 0.2 * k, cy - s * 0.5 * k,
                    cx + s * 0.5 * k, cy - s * 0.5 * k)
        cr.curve_to(cx + s * 0.5 * k, cy + s * 0.1 * k, cx + s * 0.1 * k, cy + s * 0.5 * k,
                    cx - s * 0.45 * k, cy + s * 0.45 * k)
        cr.fill()
    else:
        cr.set_line_width(s * 0.12 * k)
        for i, rad in enumerate((0.42, 0.24)):
            cr.arc(cx, cy, s * rad * k, i * 1.2, i * 1.2 + 1.7 * math.pi)
            cr.stroke()


_qrencode = None


class _QRcode(ctypes.Structure):
    _fields_ = [("version", ctypes.c_int), ("width", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte))]


def qr(card, x, y, s, text, ink):
    """A real QR code (libqrencode) of side s mm holding text, with its quiet zone left as paper."""
    global _qrencode
    if _qrencode is None:
        _qrencode = ctypes.CDLL("libqrencode.so.4")
        _qrencode.QRcode_encodeString.restype = ctypes.POINTER(_QRcode)
    code = _qrencode.QRcode_encodeString(text.encode(), 0, 1, 2, 1).contents
    n = code.width
    cell = s / n
    for row in range(n):
        for col in range(n):
            if code.data[row * n + col] & 1:
                card.rect(x + col * cell, y + row * cell, cell * 1.02, cell * 1.02, ink)
    _qrencode.QRcode_free(ctypes.byref(code))


def digits(r, n):
    return "".join(r.choice("0123456789") for _ in range(n))


def invent(r):
    city, province, area, post, districts, roads = r.choice(CITIES)
    brand, brand_en = r.choice(BRANDS)
    org, org_en = r.choice(ORGS)
    surname, sur_en = r.choice(DOUBLE) if r.random() < 0.1 else r.choice(SURNAMES)
    given, given_en = r.choice(GIVEN)
    title, title_en = r.choice(TITLES)
    placed = r.random() < 0.7
    company = org.format(c=city if placed else "", b=brand)
    where = (province if r.random() < 0.4 else "") + city + "市"
    street = f"{where}{r.choice(districts)}{r.choice(roads)}{r.randint(2, 688)}号"
    room = r.choice([f"{r.choice(TOWERS)}{r.choice('AB')}座{r.randint(3, 29)}{r.randint(1, 18):02d}室",
                     f"{r.choice(TOWERS)}{r.randint(6, 38)}楼",
                     f"{r.choice(TOWERS)}{r.randint(1, 6)}栋{r.randint(2, 19)}0{r.randint(1, 9)}"])
    two = r.random() < 0.55
    slug = r.choice([brand_en.lower(), brand_en.lower() + r.choice(["tech", "group", "cn"])])
    domain = slug + r.choice([".com", ".cn", ".com.cn", ".net.cn"])
    local = str(r.randint(2, 8)) + digits(r, 7)
    mobile = r.choice(["139", "138", "136", "150", "158", "177", "186", "189", "199"]) + digits(r, 8)
    f = {"name": surname + given, "dwmc": company}
    if r.random() < 0.92:
        f["zhic"] = title
    if r.random() < 0.92:
        f["dwdz"] = street + (room if two else "")
    if r.random() < 0.9:
        f["yddh"] = r.choice([mobile, f"{mobile[:3]} {mobile[3:7]} {mobile[7:]}",
                              f"{mobile[:3]}-{mobile[3:7]}-{mobile[7:]}", f"+86 {mobile[:3]} {mobile[3:7]} {mobile[7:]}"])
    if r.random() < 0.75:
        f["bgdh"] = r.choice([f"{area}-{local}", f"({area}) {local[:4]} {local[4:]}", f"{area}-{local} 转 {digits(r, 3)}",
                              f"+86-{area[1:]}-{local}", "400-" + digits(r, 3) + "-" + digits(r, 4)])
    if r.random() < 0.4:
        f["bgcz"] = f"{area}-{str(r.randint(2, 8)) + digits(r, 7)}"
    if r.random() < 0.8:
        who = r.choice([sur_en.lower() + given_en.lower(), given_en.lower() + "." + sur_en.lower(),
                        sur_en.lower()[0] + given_en.lower(), r.choice(["info", "service", "hr", "contact"])])
        f["mail"] = r.choice([f"{who}@{domain}", f"{who}@{domain}", f"{who}{digits(r, 3)}@{r.choice(['163.com', 'foxmail.com', 'yeah.net'])}"])
    if r.random() < 0.55:
        f["zhuy"] = r.choice(["www.", "www.", "https://www.", "http://"]) + domain
    if r.random() < 0.3:
        f["yzbm"] = post + digits(r, 3)
    if r.random() < 0.25:
        f["oicq"] = str(r.randint(100000, 3999999999))
    if r.random() < 0.25:
        f["qtqq"] = r.choice([sur_en.lower() + given_en.lower(), given_en.lower() + "_" + sur_en.lower()]) + digits(r, r.randint(0, 4))
    # Five ways to reach someone is as many as a card holds; the rarer ones give way first.
    for c in ["qtqq", "oicq", "yzbm", "zhuy", "bgcz"]:
        if sum(1 for o in ORDER if o in f) > 5:
            f.pop(c, None)
    extra = {"domain": domain, "street": street, "room": room if two else None, "brand": brand,
             "company_en": org_en.format(B=brand_en, C=CITY_EN[city] if placed else "").strip(", "), "title_en": title_en,
             "name_en": r.choice([f"{given_en} {sur_en.upper()}", f"{sur_en.upper()} {given_en}", f"{given_en} {sur_en}"])}
    return f, extra


def contact_lines(f, extra, labels):
    """The contact lines in print order: (column, label, value); the address may be two lines."""
    lab = LABELS[labels]
    cols = UNLABELLED if labels == "none" else ORDER
    out = [(c, lab.get(c, ""), f[c]) for c in ORDER if c in f and c in cols]
    if "dwdz" in f:
        out.append(("dwdz", lab.get("dwdz", ""), extra["street"]))
        if extra["room"]:
            out.append((None, "", extra["room"]))
    return out


def set_contacts(card, r, lines, labels, x, y, step, size, face, latin, ink, accent, room, align="l", bottom=50):
    """Sets contact lines from baseline y downwards, closer when they would pass the bottom;
    a label column for caps, icons for icons."""
    if not lines:
        return y
    step = min(step, (bottom - y) / max(1, len(lines) - 1))
    size = min(size, step * 0.74)
    gutter = 0.0
    if labels == "caps":
        gutter = max([card.width(l, face, "Lato", size * 0.72) for _, l, _ in lines if l] + [0]) + size * 0.8
    elif labels == "icons":
        gutter = size * 1.55
    ring = r.random() < 0.5
    values = [lab + value if labels not in ("caps", "icons") else value for _, lab, value in lines]
    if labels == "icons":
        values = [LABELS["icons"].get(c, "") + value for (c, _, value) in lines]
    for i, ((col, lab, _), value) in enumerate(zip(lines, values)):
        yy = y + i * step
        if align == "c":
            card.text(x, yy, value, face, latin, size, ink, anchor="c", room=room)
            continue
        if labels == "caps" and lab:
            card.text(x, yy, lab, face, "Lato", size * 0.72, accent)
        if labels == "icons" and col in ICONS:
            icon(card, ICONS[col], x + size * 0.55, yy - size * 0.36, size * 1.1, accent, ring)
        indent = 0.0
        if col is None and labels in ("colon", "words", "abbrev"):
            # The building and room under the street, where the street's value begins.
            indent = card.width(LABELS[labels]["dwdz"], face, latin, size)
        card.text(x + gutter + indent, yy, value, face, latin, size, ink, room=room - gutter - indent)
    return y + len(lines) * step


def english_ok(f):
    return all(ord(ch) < 0x250 for ch in f.get("mail", "") + f.get("zhuy", ""))


def compose(f, extra, r, layout, labels, k, faces):
    """Lays out one card; returns its pixels and notes the faces used in faces."""
    ink, accent = r.choice(INKS), r.choice(ACCENTS)
    body, display = r.choice(BODY), r.choice(DISPLAY)
    latin = r.choice(LATIN)
    printed = "".join(f.values()) + "".join(LABELS[labels].values()) + (extra["room"] or "") + extra["street"]
    printed += "".join(LABELS["abbrev"].values()) + "".join(MOTTOS)
    big = f["name"] + f["dwmc"] + f.get("zhic", "") + extra["brand"]
    english = extra["company_en"] + extra["name_en"] + extra["title_en"] + extra["company_en"].upper()
    if not covers("sans-light", "Lato", english):
        raise SystemExit("Lato lacks a character of " + english)
    if not any(covers(b, latin, printed) for b in BODY):
        latin = ""
    while not covers(body, latin, printed):
        body = BODY[(BODY.index(body) + 1) % len(BODY)]
    while not covers(display, latin, big):
        display = DISPLAY[(DISPLAY.index(display) + 1) % len(DISPLAY)]
    faces.update(body=body, display=display, latin=latin or "-")
    lines = contact_lines(f, extra, labels)
    paper = r.choice(PAPERS)
    spaced = 1.2 if len(f["name"]) <= 3 and r.random() < 0.5 else 0.0
    title = f.get("zhic")
    if layout == "vertical":
        card = Card(54, 90, k, paper)
        rest = [l for l in lines if l[0] not in ("dwdz", None)]
        step = 3.5
        top = 90 - 6 - (len(rest) - 1) * step - 3  # where the contacts begin
        room = top - 3 - 10
        x = 44
        card.column(x, 10, f["name"], display, 7.2, ink, room=room)
        if title:
            card.column(x - 9, 13, title, body, 3.6, accent, room=room - 3)
        if "dwdz" in f:
            card.column(x - 15.5, 13, extra["street"], body, 2.8, ink, step=1.05, room=room - 3)
            if extra["room"]:
                card.column(x - 20, 13, extra["room"], body, 2.8, ink, step=1.05, room=room - 3)
        card.column(7, 10, f["dwmc"], display if len(f["dwmc"]) < 12 else body, 3.4, ink, room=78)
        card.line(12, 10, 12, 82, accent, 0.25)
        set_contacts(card, r, rest, labels, 16, top + 3, step, 2.3, body, latin, ink, accent, 34, bottom=84)
        return card.pixels()
    card = Card(90, 54, k, r.choice(DARKS) if layout == "dark" else paper)
    if layout == "dark":
        gold = r.choice([(0.86, 0.73, 0.45), (0.85, 0.85, 0.85), (0.55, 0.78, 0.85)])
        white = (0.97, 0.97, 0.95)
        card.text(8, 12, f["dwmc"], display, latin, 3.6, gold, room=74)
        card.line(8, 15, 30, 15, gold, 0.3)
        w = card.text(8, 25, f["name"], display, latin, 6.4, white, spacing=spaced)
        if title:
            card.text(8 + w + 3, 25, title, body, latin, 3.0, gold)
        set_contacts(card, r, lines, labels, 8, 32.5, 3.3, 2.35, body, latin, white, gold, 76)
    elif layout == "band":
        top = r.random() < 0.5
        bh = 13
        by = 0 if top else 54 - bh
        card.rect(0, by, 90, bh, accent)
        logo(card, r, 6, by + 2.5, 8, (1, 1, 1), extra["brand"], display)
        card.text(17, by + 8.4, f["dwmc"], display, latin, 3.8, (1, 1, 1), room=68)
        y = bh + 8 if top else 9
        w = card.text(7, y, f["name"], display, latin, 6.0, ink, spacing=spaced)
        if title:
            card.text(7 + w + 3, y, title, body, latin, 3.0, ink)
        set_contacts(card, r, lines, labels, 7, y + 6.5, 3.3, 2.3, body, latin, ink, accent, 78,
                     bottom=50 if top else 54 - bh - 3.5)
    elif layout == "columns":
        card.rect(0, 0, 3, 54, accent)
        card.text(8, 18, f["name"], display, latin, 6.6, ink, spacing=spaced)
        if title:
            card.text(8, 25, title, body, latin, 3.0, accent)
        card.text(8, 44, f["dwmc"], display, latin, 2.8, ink, room=30)
        card.line(40, 8, 40, 46, accent, 0.25)
        n = len(lines)
        set_contacts(card, r, lines, labels, 44, 27 - (n - 1) * 1.7, 3.4, 2.2, body, latin, ink, accent, 43)
    elif layout == "english":
        card.text(8, 10, extra["company_en"].upper() if len(extra["company_en"]) < 34 else extra["company_en"],
                  display, "Lato", 2.6, accent, room=74)
        card.text(8, 20, extra["name_en"], display, "Lato", 5.0, ink, room=40)
        card.text(8, 24.5, extra["title_en"], body, "Lato", 2.4, ink, room=40)
        w = card.text(8, 31, f["name"], display, latin, 3.4, ink)
        if title:
            card.text(8 + w + 2.5, 31, title, body, latin, 2.6, ink)
        card.text(8, 35.5, f["dwmc"], body, latin, 2.5, ink, room=40)
        rest = [l for l in lines if l[0] not in ("dwdz", None)]
        addr = [l for l in lines if l[0] in ("dwdz", None)]
        set_contacts(card, r, rest, labels, 51, 18, 3.3, 2.15, body, latin, ink, accent, 36, bottom=38)
        set_contacts(card, r, addr, labels, 8, 43, 3.2, 2.2, body, latin, ink, accent, 78)
    elif layout == "qr":
        logo(card, r, 7, 6, 8, accent, extra["brand"], display)
        card.text(18, 11.8, f["dwmc"], display, latin, 3.4, ink, room=64)
        w = card.text(7, 24, f["name"], display, latin, 5.6, ink, spacing=spaced)
        if title:
            card.text(7 + w + 3, 24, title, body, latin, 2.8, accent)
        qr(card, 67, 29, 16, "https://" + f.get("zhuy", extra["domain"]).split("//")[-1], ink)
        set_contacts(card, r, lines, labels, 7, 30.5, 3.1, 2.2, body, latin, ink, accent, 56)
    elif layout == "centred":
        card.text(45, 9, f["dwmc"], display, latin, 3.2, accent, anchor="c", room=78)
        card.text(45, 22, f["name"], display, latin, 6.4, ink, anchor="c", spacing=spaced or 0.8)
        if title:
            card.text(45, 27.5, title, body, latin, 2.8, ink, anchor="c")
        card.line(30, 30.5, 60, 30.5, accent, 0.2)
        set_contacts(card, r, lines, labels, 45, 34.5, 2.75, 2.05, body, latin, ink, accent, 80, align="c", bottom=51)
    else:  # logo
        logo(card, r, 7, 6, 11, accent, extra["brand"], display)
        card.text(21, 11, f["dwmc"], display, latin, 3.5, ink, room=62)
        if r.random() < 0.5:
            card.text(21, 15.2, extra["company_en"], body, "Lato", 1.9, ink, room=62)
        w = card.text(48, 28, f["name"], display, latin, 6.2, ink, spacing=spaced)
        if title:
            card.text(48, 33, title, body, latin, 2.8, accent)
        if r.random() < 0.4:
            card.text(83, 20, r.choice(MOTTOS), body, latin, 2.0, accent, anchor="r")
        side = [l for l in lines if l[0] not in ("dwdz", None)]
        addr = [l for l in lines if l[0] in ("dwdz", None)]
        y = set_contacts(card, r, side[:3], labels, 7, 25, 3.2, 2.2, body, latin, ink, accent, 40)
        set_contacts(card, r, side[3:] + addr, labels, 7, max(y, 38), 3.2, 2.2, body, latin, ink, accent, 80)
    return card.pixels()


def surface(rng, w, h, kind):
    """A desk or a background behind a hand, as a float BGR image."""
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    if kind == "wood":
        base = np.array(rng.choice([[60, 100, 150], [40, 70, 110], [90, 130, 170]]), np.float32)
        grain = np.sin((yy / h * 40 + np.sin(xx / w * 6 + rng.uniform(0, 6)) * 2.5) * math.pi)
        img = base * (0.85 + 0.12 * grain[..., None])
    elif kind == "mat":
        img = np.empty((h, w, 3), np.float32)
        img[:] = rng.choice([[70, 110, 40], [80, 70, 45], [60, 60, 60]])
        g = max(20, w // 40)
        lines = ((xx.astype(int) % g) < 2) | ((yy.astype(int) % g) < 2)
        img[lines] += 45
    elif kind == "laminate":
        img = np.empty((h, w, 3), np.float32)
        img[:] = rng.choice([[200, 205, 208], [175, 185, 190], [215, 210, 200]])
    elif kind == "kraft":
        img = np.empty((h, w, 3), np.float32)
        img[:] = [95, 140, 185]
    else:  # a room out of focus behind a hand
        grey = rng.uniform(50, 190, (6, 8, 1))
        small = (grey + rng.normal(0, 14, (6, 8, 3))).astype(np.float32)
        img = cv2.resize(small, (w, h), interpolation=cv2.INTER_CUBIC)
    noise = cv2.GaussianBlur(rng.normal(0, 6, (h, w)).astype(np.float32), (0, 0), 2)
    return np.clip(img + noise[..., None], 0, 255)


def take(render, upright, r, seed):
    """Photographs a card face: placed, tilted, lit and compressed as a phone would. The face is
    rendered by render(k) at k pixels to the millimetre, about the size it has in the photo, so
    that the print is sharp as a camera sees it and not scaled twice."""
    rng = np.random.default_rng(seed)
    W = r.choice([1200, 1600, 2000, 2400, 3000, 3264, 4000])
    H = int(W * r.choice([0.75, 0.75, 0.5625])) if not upright else int(W * r.choice([1.33, 1.0]))
    kind = r.choice(["wood", "mat", "laminate", "kraft", "hand", "wood", "laminate"])
    img = surface(rng, W, H, kind)
    # A small photo is taken closer, so that its print stays as readable as on a large one.
    frac = r.uniform(0.55 if W > 1600 else 0.72, 0.86) if not upright else r.uniform(0.45, 0.62)
    tw = W * frac
    th = tw * (90 / 54 if upright else 54 / 90)
    if th > H * 0.88:
        tw, th = tw * H * 0.88 / th, H * 0.88
    cx, cy = W / 2 + r.uniform(-0.06, 0.06) * W, H / 2 + r.uniform(-0.05, 0.05) * H
    angle = math.radians(r.uniform(-7, 7))
    tilt = r.uniform(0, 0.1)  # the camera leaning over the card: its far edge shorter
    side = r.uniform(-0.05, 0.05)
    quad = []
    for (u, v) in ((-0.5, -0.5), (0.5, -0.5), (0.5, 0.5), (-0.5, 0.5)):
        shrink = 1 - tilt * (0.5 - v)
        px, py = u * tw * shrink * (1 + side * u * 2), v * th * (1 - tilt * 0.4)
        px += r.uniform(-0.01, 0.01) * tw
        py += r.uniform(-0.01, 0.01) * th
        quad.append((cx + px * math.cos(angle) - py * math.sin(angle), cy + px * math.sin(angle) + py * math.cos(angle)))
    quad = np.array(quad, np.float32)
    # Whoever takes the photo keeps the whole card in the frame.
    low, high = quad.min(0), quad.max(0)
    fit = min(1.0, 0.94 * W / (high[0] - low[0]), 0.94 * H / (high[1] - low[1]))
    quad = (quad - [cx, cy]) * fit + [cx, cy]
    low, high = quad.min(0), quad.max(0)
    quad += np.maximum(0, [0.03 * W, 0.03 * H] - low) - np.maximum(0, high - [0.97 * W, 0.97 * H])
    quad = quad.astype(np.float32)
    tw, th, cx, cy = tw * fit, th * fit, *quad.mean(0)
    face = render(tw / (54 if upright else 90))
    ch, cw = face.shape[:2]
    src = np.array([[0, 0], [cw, 0], [cw, ch], [0, ch]], np.float32)
    m = cv2.getPerspectiveTransform(src, quad)
    warped = cv2.warpPerspective(face.astype(np.float32), m, (W, H), flags=cv2.INTER_LINEAR)
    mask = cv2.warpPerspective(np.ones((ch, cw), np.float32), m, (W, H), flags=cv2.INTER_LINEAR)
    shadow = cv2.GaussianBlur(np.roll(mask, (int(H * 0.012), int(W * 0.01)), (0, 1)), (0, 0), W * 0.008)
    if kind == "hand":
        skin = np.array(r.choice([[120, 160, 215], [100, 140, 190], [140, 175, 225]]), np.float32)
        palm = np.zeros((H, W), np.float32)
        bl, br = quad[3], quad[2]
        px, py = bl[0] + (br[0] - bl[0]) * 0.3, bl[1] + th * 0.45
        deg = math.degrees(angle)
        cv2.ellipse(palm, (int(px), int(py)), (int(tw * 0.2), int(th * 0.42)), deg, 0, 360, 1.0, -1)
        cv2.rectangle(palm, (int(px - tw * 0.14), int(py)), (int(px + tw * 0.14), H), 1.0, -1)  # the wrist
        for j in range(4):
            # Fingers behind the card, their tips showing past its far side.
            fx = px + tw * (0.12 + 0.1 * j)
            cv2.ellipse(palm, (int(fx), int(py - th * 0.1)), (int(tw * 0.045), int(th * 0.5)), deg - 20, 0, 360, 1.0, -1)
        palm = cv2.GaussianBlur(palm, (0, 0), W * 0.003)
        shade = 0.8 + 0.2 * cv2.GaussianBlur(palm, (0, 0), W * 0.02)
        palm = palm[..., None]
        img = img * (1 - palm) + skin * shade[..., None] * palm
    img *= (1 - 0.45 * shadow)[..., None]
    img = img * (1 - mask[..., None]) + warped * mask[..., None]
    if kind == "hand":
        # The thumb over the card's lower edge, inside the margin that holds no print.
        thumb = np.zeros((H, W), np.float32)
        bl, br = quad[3], quad[2]
        tx, ty = bl[0] + (br[0] - bl[0]) * 0.2, bl[1] + (br[1] - bl[1]) * 0.2
        cv2.ellipse(thumb, (int(tx), int(ty + th * 0.06)), (int(tw * 0.05), int(th * 0.085)),
                    math.degrees(angle) + 10, 0, 360, 1.0, -1)
        thumb = cv2.GaussianBlur(thumb, (0, 0), W * 0.002)[..., None]
        img = img * (1 - thumb) + skin * 0.95 * thumb
    how = {"background": kind}
    # Light: brighter towards one side, darker at the corners, a warm or cool cast.
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
    a = r.uniform(0, 2 * math.pi)
    grad = 1 + r.uniform(0.08, 0.3) * ((xx / W - 0.5) * math.cos(a) + (yy / H - 0.5) * math.sin(a))
    vig = 1 - r.uniform(0.05, 0.25) * (((xx / W - 0.5) ** 2 + (yy / H - 0.5) ** 2) * 2)
    light = r.uniform(0.78, 1.04) * grad * vig
    cast = np.array(r.choice([[1, 1, 1], [0.9, 0.97, 1.05], [1.06, 1.0, 0.93]]), np.float32)
    img = img * light[..., None] * cast
    if r.random() < 0.4:
        # A glossy card catches a lamp: a soft white patch on the card only.
        gx, gy = cx + r.uniform(-0.3, 0.3) * tw, cy + r.uniform(-0.3, 0.3) * th
        gs = r.uniform(0.08, 0.16) * tw
        glare = np.exp(-(((xx - gx) / (gs * 1.8)) ** 2 + ((yy - gy) / gs) ** 2))
        img += (r.uniform(50, 90) * glare * mask)[..., None]
        how["glare"] = True
    blur = r.choices(["sharp", "focus", "motion"], [0.6, 0.25, 0.15])[0]
    if blur == "focus":
        img = cv2.GaussianBlur(img, (0, 0), r.uniform(0.7, 1.4) * W / 2000)
    elif blur == "motion":
        n = max(3, int(r.uniform(3, 6) * W / 2000))
        kern = np.zeros((n, n), np.float32)
        kern[n // 2, :] = 1 / n
        rot = cv2.getRotationMatrix2D((n / 2 - 0.5, n / 2 - 0.5), r.uniform(0, 180), 1)
        kern = cv2.warpAffine(kern, rot, (n, n))
        img = cv2.filter2D(img, -1, kern / max(kern.sum(), 1e-6))
    else:
        soft = cv2.GaussianBlur(img, (0, 0), 1.2)
        img = img + 0.4 * (img - soft)  # a phone's own sharpening
    how["blur"] = blur
    img += rng.normal(0, r.uniform(1.5, 4), img.shape).astype(np.float32)
    quality = r.randint(60, 92)
    how.update({"jpeg": quality, "width": W, "angle": round(math.degrees(angle), 1), "tilt": round(tilt, 3)})
    ok, jpg = cv2.imencode(".jpg", np.clip(img, 0, 255).astype(np.uint8), [cv2.IMWRITE_JPEG_QUALITY, quality])
    return jpg.tobytes(), quad, how


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=60)
    ap.add_argument("--seed", type=int, default=8191)
    ap.add_argument("--fonts", required=True, help="a folder holding the fonts unpacked from Debian's packages")
    a = ap.parse_args()
    load_libraries(a.fonts)
    os.makedirs(a.out, exist_ok=True)
    r = random.Random(a.seed)
    truth = {}
    for i in range(a.count):
        f, extra = invent(r)
        layout = LAYOUTS[i % len(LAYOUTS)]
        labels = r.choice(LABEL_STYLES)
        if layout == "vertical" and labels in ("abbrev", "caps"):
            labels = "colon"
        if layout == "english":
            labels = r.choice(["abbrev", "caps", "icons", "none"])
        if labels == "none":
            f = {c: v for c, v in f.items() if c in UNLABELLED or c in ("name", "zhic", "dwmc", "dwdz")}
        if layout == "centred" and labels in ("caps", "icons"):
            labels = "colon"
        photo_seed = r.randrange(2 ** 32)
        look = random.Random(r.randrange(2 ** 32))
        faces = {}
        jpg, quad, how = take(lambda k: compose(f, extra, look, layout, labels, k, faces), layout == "vertical", r, photo_seed)
        name = f"t{i + 1:02d}.jpg"
        with open(os.path.join(a.out, name), "wb") as out:
            out.write(jpg)
        truth[name] = {"fields": f, "layout": layout, "labels": labels, "corners": quad.round().astype(int).tolist(), **faces, **how}
        print(name, layout, labels, how["blur"], file=sys.stderr)
    with open(os.path.join(a.out, "truth.json"), "w", encoding="utf-8") as out:
        json.dump(truth, out, ensure_ascii=False, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
