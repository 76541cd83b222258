#!/usr/bin/python3
"""Paints business cards of other kinds than the test cards beside it, and photographs them.

A second, separate set for measuring how well the scanner reads cards it was not fitted to:
other font families, other layouts (a coloured band, a dark side panel, upright cards,
English first, two columns with icons), logos, QR codes, two-line addresses, labels in other
words, glossy light and photos turned on their side. Its photos are for measuring only; the
rules are never tuned on them.

    paint_cards.py OUT_DIR [--count 40] [--seed 2027] [--fonts DIR]

Writes OUT_DIR/pNN.jpg and OUT_DIR/truth.json ({"pNN.jpg": {"fields": {column: value}, …}}),
each field as printed. Fonts: WenQuanYi Zen Hei and Micro Hei, LXGW WenKai, Smiley Sans,
Droid Sans Fallback, DejaVu and URW's Nimbus and C059. Those that Debian installs elsewhere
are looked for under DIR too, so that they can be used unpacked, without installing them:

    apt-get download fonts-wqy-zenhei fonts-wqy-microhei fonts-lxgw-wenkai fonts-smiley-sans
    for d in *.deb; do dpkg-deb -x "$d" DIR; done

Needs Pillow and NumPy (python3-pil, python3-numpy).
"""
import argparse
import json
import math
import os
import random

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT_FILES = {
    "zenhei": ("truetype/wqy/wqy-zenhei.ttc", 0),
    "microhei": ("truetype/wqy/wqy-microhei.ttc", 0),
    "wenkai": ("truetype/lxgw-wenkai/LXGWWenKai-Regular.ttf", 0),
    "wenkai-bold": ("truetype/lxgw-wenkai/LXGWWenKai-Bold.ttf", 0),
    "smiley": ("truetype/smiley-sans/SmileySans-Oblique.ttf", 0),
    "droid": ("truetype/droid/DroidSansFallbackFull.ttf", 0),
    "dejavu": ("truetype/dejavu/DejaVuSans.ttf", 0),
    "dejavu-bold": ("truetype/dejavu/DejaVuSans-Bold.ttf", 0),
    "dejavu-serif": ("truetype/dejavu/DejaVuSerif.ttf", 0),
    "dejavu-condensed": ("truetype/dejavu/DejaVuSansCondensed.ttf", 0),
    "nimbus": ("opentype/urw-base35/NimbusSans-Regular.otf", 0),
    "nimbus-bold": ("opentype/urw-base35/NimbusSans-Bold.otf", 0),
    "c059": ("opentype/urw-base35/C059-Roman.otf", 0),
}
FONT_ROOTS = ["/usr/share/fonts"]

# Chinese faces for body print and for large print, Latin faces for numbers and addresses.
BODY_FACES = ["zenhei", "microhei", "wenkai", "droid"]
DISPLAY_FACES = ["zenhei", "wenkai-bold", "smiley", "microhei", "droid"]
LATIN_FACES = ["dejavu", "dejavu-serif", "dejavu-condensed", "nimbus", "c059"]

FAMILY = "曾宋蒋余吕沈韩傅程魏欧阳司马上官诸葛严覃邹熊"
SINGLE_NAMES = list("曾宋蒋余吕沈韩傅程魏严覃邹熊毛龚卢谭姜")
DOUBLE_SURNAMES = ["欧阳", "司马", "上官", "诸葛"]
GIVEN_CHARS = "乐天浩然子墨一鸣书瑶雪松海涛若曦博远嘉懿诗琪俊熙明哲晓琳慧敏星辰安琪清源梦洁"
PLACES = [
    ("厦门", "0592", "361", "思明区", ["湖滨南路", "鹭江道", "莲前西路"]),
    ("青岛", "0532", "266", "市南区", ["香港中路", "东海西路", "山东路"]),
    ("长沙", "0731", "410", "岳麓区", ["麓谷大道", "潇湘中路", "枫林三路"]),
    ("郑州", "0371", "450", "金水区", ["花园路", "农业路", "经三路"]),
    ("合肥", "0551", "230", "蜀山区", ["长江西路", "望江西路", "黄山路"]),
    ("福州", "0591", "350", "鼓楼区", ["五四路", "杨桥中路", "乌山路"]),
    ("昆明", "0871", "650", "五华区", ["东风西路", "人民中路", "青年路"]),
    ("济南", "0531", "250", "历下区", ["泉城路", "经十路", "解放东路"]),
    ("宁波", "0574", "315", "鄞州区", ["天童南路", "钱湖北路", "中山东路"]),
    ("蚌埠", "0552", "233", "蚌山区", ["胜利中路", "涂山路", "延安路"]),
    ("南京", "025", "210", "建邺区", ["江东中路", "河西大街", "嘉陵江东街"]),
    ("南京", "025", "210", "雨花台区", ["软件大道", "安德门大街", "雨花南路"]),
]
TOWERS = ["环球贸易中心", "世纪商务中心", "国际金融大厦", "海峡大厦", "时代广场写字楼", "银泰中心"]
ORGS = [
    ("{p}{b}会计师事务所", "{B} CPA Firm", "cpa"),
    ("{p}{b}律师事务所", "{B} Law Office", "law"),
    ("{b}银行{p}分行", "{B} Bank {P} Branch", "bank"),
    ("{p}{b}建筑设计研究院", "{B} Architectural Design Institute", "adi"),
    ("{b}网络科技有限公司", "{B} Network Technology Co., Ltd.", "net"),
    ("{p}{b}国际酒店", "{B} International Hotel", "hotel"),
    ("{b}投资管理有限公司", "{B} Investment Management Co., Ltd.", "invest"),
    ("{p}{b}口腔医院", "{B} Dental Hospital", "dental"),
    ("{b}品牌设计工作室", "{B} Brand Design Studio", "studio"),
    ("{b}物业服务有限公司", "{B} Property Services Co., Ltd.", "wy"),
]
MARKS = [("华夏星", "Huaxiaxing"), ("云帆", "Yunfan"), ("鼎盛", "Dingsheng"), ("汇智", "Huizhi"),
         ("蓝海", "Lanhai"), ("正和", "Zhenghe"), ("卓越", "Zhuoyue"), ("瀚宇", "Hanyu"),
         ("明德", "Mingde"), ("嘉信", "Jiaxin"), ("金石", "Jinshi"), ("衡泰", "Hengtai")]
PLACE_EN = {"厦门": "Xiamen", "青岛": "Qingdao", "长沙": "Changsha", "郑州": "Zhengzhou",
            "合肥": "Hefei", "福州": "Fuzhou", "昆明": "Kunming", "济南": "Jinan",
            "宁波": "Ningbo", "蚌埠": "Bengbu", "南京": "Nanjing"}
POSTS = [("销售总监", "Sales Director"), ("注册会计师", "CPA"), ("理财顾问", "Financial Adviser"),
         ("客户经理", "Account Manager"), ("首席设计师", "Chief Designer"),
         ("主治医师", "Attending Physician"), ("执业律师", "Attorney at Law"),
         ("行政主管", "Administration Supervisor"), ("大堂经理", "Lobby Manager"),
         ("区域经理", "Regional Manager"), ("研发工程师", "R&D Engineer"),
         ("总经理助理", "Assistant to GM")]
SLOGANS = ["诚信 · 专业 · 共赢", "用心服务每一天", "品质成就未来", "专注 创新 务实"]

# How a contact value is introduced: words in front of it, or an icon drawn before it.
LABEL_SETS = {
    "words": {"bgdh": "联系电话：", "yddh": "移动电话：", "bgcz": "传真号码：", "mail": "电子邮件：",
              "zhuy": "官方网站：", "dwdz": "公司地址：", "yzbm": "邮政编码：", "oicq": "QQ号：",
              "qtqq": "微信号："},
    "dotted": {"bgdh": "Tel.", "yddh": "Mob.", "bgcz": "Fax.", "mail": "Email.", "zhuy": "Http.",
               "dwdz": "Add.", "yzbm": "Zip.", "oicq": "QQ.", "qtqq": "WeChat."},
    "slashed": {"bgdh": "电话/Tel：", "yddh": "手机/Mob：", "bgcz": "传真/Fax：",
                "mail": "邮箱/E-mail：", "zhuy": "网址/Web：", "dwdz": "地址/Add：",
                "yzbm": "邮编/P.C.：", "oicq": "QQ：", "qtqq": "微信/WeChat："},
    "icons": {},
}
ICON_OF = {"bgdh": "phone", "yddh": "mobile", "bgcz": "fax", "mail": "mail", "zhuy": "globe",
           "dwdz": "pin", "yzbm": "pin", "oicq": "chat", "qtqq": "chat"}


def font_path(name):
    rel, _ = FONT_FILES[name]
    for root in FONT_ROOTS:
        for candidate in (os.path.join(root, rel), os.path.join(root, "usr/share/fonts", rel)):
            if os.path.exists(candidate):
                return candidate
    raise SystemExit(f"font {name} not found ({rel}); see --fonts")


_fonts = {}


def face(name, size):
    key = (name, size)
    if key not in _fonts:
        _fonts[key] = ImageFont.truetype(font_path(name), size, index=FONT_FILES[name][1])
    return _fonts[key]


def is_wide(c):
    return c >= "\u2e80"


def runs(text):
    out = []
    for c in text:
        if out and is_wide(out[-1][0][-1]) == is_wide(c):
            out[-1][0] += c
        else:
            out.append([c])
    return ["".join(run) for run in out]


def put(d, xy, text, cjk, latin, size, fill, anchor="la"):
    """Text in runs: Chinese in the Chinese face, the rest in the Latin one (a face such as
    Droid Sans Fallback has no Latin letters). Returns the width."""
    parts = [(t, face(cjk if is_wide(t[0]) else latin, size)) for t in runs(text)]
    width = sum(d.textlength(t, font=f) for t, f in parts)
    x, y = xy
    if anchor[0] == "m":
        x -= width / 2
    elif anchor[0] == "r":
        x -= width
    ascent = face(cjk, size).getmetrics()[0]
    for t, f in parts:
        d.text((x, y + ascent), t, font=f, fill=fill, anchor="ls")
        x += d.textlength(t, font=f)
    return width


def number(r, n):
    return "".join(str(r.randrange(10)) for _ in range(n))


def person(r):
    surname = r.choice(DOUBLE_SURNAMES) if r.random() < 0.15 else r.choice(SINGLE_NAMES)
    given = "".join(r.choice(GIVEN_CHARS) for _ in range(r.choice([1, 2, 2, 2])))
    return surname + given


def invent(r):
    city, area, post, district, roads = r.choice(PLACES)
    mark, mark_en = r.choice(MARKS)
    org, org_en, slug_tail = r.choice(ORGS)
    company = org.format(p=city if "{p}" in org and r.random() < 0.7 else "", b=mark)
    company_en = org_en.format(B=mark_en, P=PLACE_EN[city])
    slug = mark_en.lower() + r.choice(["", slug_tail, "gz", "hq"])
    tld = r.choice(["com", "cn", "com.cn", "net.cn", "cc"])
    title, title_en = r.choice(POSTS)
    road = r.choice(roads)
    street = f"{city}市{district}{road}{r.randint(8, 888)}号"
    room = f"{r.choice(TOWERS)}{r.randint(3, 42)}{r.randint(1, 20):02d}室"
    two_lines = r.random() < 0.6
    fields = {
        "dwmc": company,
        "name": person(r),
        "zhic": title,
        "dwdz": street + room if two_lines else street,
        "yddh": r.choice(["13", "15", "18", "17", "19"]) + number(r, 9),
    }
    mobile = fields["yddh"]
    fields["yddh"] = r.choice([mobile, f"{mobile[:3]}-{mobile[3:7]}-{mobile[7:]}",
                               f"{mobile[:3]} {mobile[3:7]} {mobile[7:]}"])
    local = str(r.randint(2, 8)) + number(r, 7 if len(area) == 4 else 7)
    if r.random() < 0.85:
        fields["bgdh"] = r.choice([f"{area}-{local}", f"{area}-{local[:4]}-{local[4:]}",
                                   f"+86-{area[1:]}-{local}", f"{area}-{local}-{r.randint(801, 899)}"])
    if r.random() < 0.5:
        fields["bgcz"] = f"{area}-{str(r.randint(2, 8)) + number(r, 7)}"
    if r.random() < 0.8:
        user = r.choice(["hr", "biz", "kefu", "admin", ""]) or "".join(
            r.choice("abcdefghijkmnpqrstuvwxyz") for _ in range(r.randint(3, 7)))
        fields["mail"] = f"{user}@{slug}.{tld}" if r.random() < 0.8 else f"{slug}{number(r, 3)}@163.com"
    if r.random() < 0.7:
        fields["zhuy"] = r.choice(["www.", "", "http://www."]) + f"{slug}.{tld}"
    if r.random() < 0.3:
        fields["yzbm"] = post + number(r, 3)
    if r.random() < 0.25:
        fields["oicq"] = str(r.randint(100000, 3999999999))
    if r.random() < 0.25:
        fields["qtqq"] = slug[:5] + r.choice(["-", "_", ""]) + number(r, 4)
    extra = {"company_en": company_en, "title_en": title_en, "street": street,
             "room": room if two_lines else None, "city_en": PLACE_EN[city], "mark": mark}
    return fields, extra


def draw_icon(d, kind, x, y, s, colour):
    """Small pictograms in front of a value, drawn rather than typed."""
    w = max(2, s // 8)
    if kind in ("phone", "mobile", "fax"):
        if kind == "mobile":
            d.rounded_rectangle([x + s * 0.25, y, x + s * 0.75, y + s], radius=s // 6, outline=colour, width=w)
            d.ellipse([x + s * 0.45, y + s * 0.8, x + s * 0.55, y + s * 0.9], fill=colour)
        else:
            d.arc([x, y, x + s, y + s], 200, 340, fill=colour, width=w * 2)
            d.rectangle([x + s * 0.3, y + s * 0.45, x + s * 0.7, y + s * 0.95], fill=colour)
            if kind == "fax":
                d.rectangle([x + s * 0.35, y + s * 0.1, x + s * 0.65, y + s * 0.4], outline=colour, width=w)
    elif kind == "mail":
        d.rectangle([x, y + s * 0.2, x + s, y + s * 0.85], outline=colour, width=w)
        d.line([x, y + s * 0.2, x + s / 2, y + s * 0.55, x + s, y + s * 0.2], fill=colour, width=w)
    elif kind == "globe":
        d.ellipse([x, y, x + s, y + s], outline=colour, width=w)
        d.ellipse([x + s * 0.3, y, x + s * 0.7, y + s], outline=colour, width=max(1, w // 2))
        d.line([x, y + s / 2, x + s, y + s / 2], fill=colour, width=max(1, w // 2))
    elif kind == "pin":
        d.ellipse([x + s * 0.15, y, x + s * 0.85, y + s * 0.7], fill=colour)
        d.polygon([(x + s * 0.2, y + s * 0.45), (x + s * 0.8, y + s * 0.45), (x + s / 2, y + s)], fill=colour)
        d.ellipse([x + s * 0.38, y + s * 0.2, x + s * 0.62, y + s * 0.44], fill="white")
    else:
        d.rounded_rectangle([x, y + s * 0.1, x + s, y + s * 0.75], radius=s // 4, fill=colour)
        d.polygon([(x + s * 0.2, y + s * 0.7), (x + s * 0.45, y + s * 0.7), (x + s * 0.15, y + s)], fill=colour)


def draw_logo(d, r, x, y, s, colour, mark):
    shape = r.choice(["ring", "diamond", "letter", "leaf"])
    if shape == "ring":
        d.ellipse([x, y, x + s, y + s], outline=colour, width=max(3, s // 9))
        d.ellipse([x + s * 0.3, y + s * 0.3, x + s * 0.7, y + s * 0.7], fill=colour)
    elif shape == "diamond":
        d.polygon([(x + s / 2, y), (x + s, y + s / 2), (x + s / 2, y + s), (x, y + s / 2)], fill=colour)
    elif shape == "leaf":
        d.pieslice([x, y, x + s * 1.4, y + s * 1.4], 180, 270, fill=colour)
        d.pieslice([x - s * 0.4, y - s * 0.4, x + s, y + s], 0, 90, fill=colour)
    else:
        # A single character as a logo: print that is no field.
        d.rectangle([x, y, x + s, y + s], fill=colour)
        d.text((x + s / 2, y + s / 2), mark[0], font=face("smiley", int(s * 0.7)), fill="white", anchor="mm")


def draw_qr(d, r, x, y, s, colour):
    """A pattern that looks like a QR code: three finder squares and random modules."""
    n = 25
    m = s / n
    for i in range(n):
        for j in range(n):
            corner = (i < 8 and j < 8) or (i < 8 and j >= n - 8) or (i >= n - 8 and j < 8)
            if not corner and r.random() < 0.5:
                d.rectangle([x + i * m, y + j * m, x + (i + 1) * m, y + (j + 1) * m], fill=colour)
    for (i, j) in ((0, 0), (n - 7, 0), (0, n - 7)):
        d.rectangle([x + i * m, y + j * m, x + (i + 7) * m, y + (j + 7) * m], fill=colour)
        d.rectangle([x + (i + 1) * m, y + (j + 1) * m, x + (i + 6) * m, y + (j + 6) * m], fill="white")
        d.rectangle([x + (i + 2) * m, y + (j + 2) * m, x + (i + 5) * m, y + (j + 5) * m], fill=colour)


def contact_text(column, value, labels):
    return LABEL_SETS[labels].get(column, "") + value


def contact_rows(fields, extra, labels):
    """The contact lines in print order: (column or None, text)."""
    rows = []
    for column in ["yddh", "bgdh", "bgcz", "mail", "zhuy", "oicq", "qtqq"]:
        if column in fields:
            rows.append((column, contact_text(column, fields[column], labels)))
    if extra["room"]:
        rows.append(("dwdz", contact_text("dwdz", extra["street"], labels)))
        rows.append((None, extra["room"]))
    else:
        rows.append(("dwdz", contact_text("dwdz", fields["dwdz"], labels)))
    if "yzbm" in fields:
        rows.append(("yzbm", contact_text("yzbm", fields["yzbm"], labels)))
    return rows


def draw_rows(d, rows, x, y, step, size, labels, ink, accent, cjk, latin, limit_x):
    icon = labels == "icons"
    for column, text in rows:
        tx = x
        if icon and column:
            draw_icon(d, ICON_OF[column], x, y + size * 0.1, int(size * 0.85), accent)
            tx = x + int(size * 1.4)
        elif icon:
            tx = x + int(size * 1.4)
        fit = size
        while put(ImageDraw.Draw(Image.new("L", (1, 1))), (0, 0), text, cjk, latin, fit, 0) > limit_x - tx and fit > 14:
            fit -= 1
        put(d, (tx, y), text, cjk, latin, fit, ink)
        y += step
    return y


def paint(fields, extra, r, layout, labels):
    portrait = layout == "upright"
    W, H = (600, 1000) if portrait else (1000, 600)
    paper = r.choice([(252, 252, 248), (245, 240, 228), (236, 242, 246), (250, 246, 240)])
    ink = r.choice([(25, 25, 25), (35, 40, 60), (50, 35, 30)])
    accent = r.choice([(180, 30, 40), (20, 90, 160), (0, 120, 90), (150, 100, 20), (90, 40, 130)])
    img = Image.new("RGB", (W, H), paper)
    d = ImageDraw.Draw(img)
    body = r.choice(BODY_FACES)
    display = r.choice(DISPLAY_FACES)
    latin = r.choice(LATIN_FACES)
    rows = contact_rows(fields, extra, labels)

    if layout == "band":
        band_h = 150
        d.rectangle([0, 0, W, band_h], fill=accent)
        draw_logo(d, r, 40, 30, 90, paper, extra["mark"])
        d.text((160, 40), fields["dwmc"], font=face(display, 46), fill="white")
        d.text((160, 100), extra["company_en"], font=face(latin, 20), fill="white")
        d.text((60, 190), fields["name"], font=face(display, 60), fill=ink)
        nx = 60 + d.textlength(fields["name"], font=face(display, 60)) + 30
        d.text((nx, 215), fields["zhic"], font=face(body, 30), fill=accent)
        half = (len(rows) + 1) // 2
        draw_rows(d, rows[:half], 60, 300, 52, 24, labels, ink, accent, body, latin, W // 2 + 40)
        draw_rows(d, rows[half:], W // 2 + 60, 300, 52, 24, labels, ink, accent, body, latin, W - 20)
    elif layout == "panel":
        pw = 360
        dark = r.choice([(30, 35, 45), (20, 60, 70), (60, 20, 30)])
        d.rectangle([0, 0, pw, H], fill=dark)
        draw_logo(d, r, pw // 2 - 50, 70, 100, (230, 200, 120), extra["mark"])
        name_font = face(display, 36)
        words = fields["dwmc"]
        if d.textlength(words, font=name_font) > pw - 40:
            cut = len(words) // 2
            d.text((pw // 2, 220), words[:cut], font=name_font, fill="white", anchor="ma")
            d.text((pw // 2, 270), words[cut:], font=name_font, fill="white", anchor="ma")
            extra["company_split"] = True
        else:
            d.text((pw // 2, 230), words, font=name_font, fill="white", anchor="ma")
        put(d, (pw // 2, 340), r.choice(SLOGANS), body, latin, 20, (200, 200, 200), "ma")
        d.text((pw + 50, 50), fields["name"], font=face(display, 64), fill=ink)
        put(d, (pw + 50, 140), fields["zhic"] + "  " + extra["title_en"], body, latin, 26, accent)
        draw_rows(d, rows, pw + 50, 210, 42, 22, labels, ink, accent, body, latin, W - 20)
    elif layout == "upright":
        draw_logo(d, r, W // 2 - 45, 50, 90, accent, extra["mark"])
        d.text((W // 2, 170), fields["dwmc"], font=face(display, 34), fill=accent, anchor="ma")
        d.text((W // 2, 290), fields["name"], font=face(display, 70), fill=ink, anchor="ma")
        d.text((W // 2, 390), fields["zhic"], font=face(body, 30), fill=ink, anchor="ma")
        d.line([80, 450, W - 80, 450], fill=accent, width=3)
        y = draw_rows(d, rows, 60, 480, 44, 22, labels, ink, accent, body, latin, W - 20)
        if y < H - 200:
            draw_qr(d, r, W // 2 - 75, H - 190, 150, ink)
    elif layout == "english":
        d.text((60, 50), extra["company_en"], font=face(latin, 30), fill=accent)
        d.text((60, 95), fields["dwmc"], font=face(body, 26), fill=ink)
        d.text((60, 170), fields["name"], font=face(display, 56), fill=ink)
        d.text((60, 245), extra["title_en"], font=face(latin, 24), fill=ink)
        d.text((60 + d.textlength(extra["title_en"], font=face(latin, 24)) + 20, 245),
               fields["zhic"], font=face(body, 24), fill=ink)
        draw_rows(d, rows, 60, 320, 34, 20, labels, ink, accent, body, latin, W - 200)
        draw_qr(d, r, W - 190, H - 200, 150, ink)
    else:  # "split": name block right, contacts left under a rule, logo top left
        draw_logo(d, r, 50, 40, 70, accent, extra["mark"])
        d.text((140, 50), fields["dwmc"], font=face(body, 32), fill=ink)
        d.text((W - 60, 150), fields["name"], font=face(display, 58), fill=ink, anchor="ra")
        d.text((W - 60, 230), fields["zhic"], font=face(body, 28), fill=accent, anchor="ra")
        d.rectangle([50, 290, W - 50, 294], fill=accent)
        draw_rows(d, rows, 50, 320, 38, 22, labels, ink, accent, body, latin, W - 40)
    return img


def desk(r, size):
    w, h = size
    base = np.array(r.choice([(120, 90, 60), (70, 70, 75), (150, 140, 125), (40, 55, 70)]), np.float32)
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    grain = np.sin(xx / r.uniform(8, 30) + np.sin(yy / r.uniform(40, 90)) * 3) * r.uniform(4, 14)
    img = base[None, None, :] + grain[..., None]
    img += np.random.default_rng(r.randrange(1 << 30)).normal(0, 5, (h, w, 1))
    return np.clip(img, 0, 255)


def solve_perspective(quad, w, h):
    """Coefficients that map photo pixels back into the card (PIL's PERSPECTIVE)."""
    rows, rhs = [], []
    for (X, Y), (x, y) in zip(quad, [(0, 0), (w, 0), (w, h), (0, h)]):
        rows.append([X, Y, 1, 0, 0, 0, -x * X, -x * Y])
        rhs.append(x)
        rows.append([0, 0, 0, X, Y, 1, -y * X, -y * Y])
        rhs.append(y)
    return np.linalg.solve(np.array(rows, float), np.array(rhs, float)).tolist()


def photograph(card, r, turn):
    if turn:
        card = card.rotate(turn, expand=True)
    cw, ch = card.size
    PW, PH = (1400, 1050) if cw >= ch else (1050, 1400)
    scale = r.uniform(0.62, 0.8) * min(PW / cw, PH / ch)
    angle = math.radians(r.uniform(-12, 12))
    cx, cy = PW / 2 + r.uniform(-60, 60), PH / 2 + r.uniform(-50, 50)
    corners = []
    for (x, y) in [(-cw / 2, -ch / 2), (cw / 2, -ch / 2), (cw / 2, ch / 2), (-cw / 2, ch / 2)]:
        x, y = x * scale, y * scale
        tilt = 1 + r.uniform(-0.05, 0.05)
        corners.append((cx + (x * math.cos(angle) - y * math.sin(angle)) * tilt,
                        cy + (x * math.sin(angle) + y * math.cos(angle)) * tilt))
    coeffs = solve_perspective(corners, cw, ch)
    warped = card.convert("RGBA").transform((PW, PH), Image.Transform.PERSPECTIVE, coeffs,
                                            Image.Resampling.BICUBIC)
    photo = desk(r, (PW, PH))
    alpha = np.asarray(warped, np.float32)[..., 3:4] / 255
    # A soft shadow under the card.
    shadow = Image.fromarray((alpha[..., 0] * 255).astype(np.uint8)).filter(ImageFilter.GaussianBlur(14))
    shadow = np.roll(np.asarray(shadow, np.float32)[..., None] / 255, (12, 9), (0, 1))
    photo *= 1 - 0.45 * shadow
    photo = photo * (1 - alpha) + np.asarray(warped, np.float32)[..., :3] * alpha
    yy, xx = np.mgrid[0:PH, 0:PW].astype(np.float32)
    # Light: a warm or cold cast falling off to one side, and a glossy spot on the card.
    gx, gy = r.uniform(0, PW), r.uniform(0, PH)
    fall = 1 - r.uniform(0.1, 0.3) * np.hypot(xx - gx, yy - gy) / max(PW, PH)
    cast = np.array(r.choice([(1.0, 1.0, 1.0), (1.04, 1.0, 0.93), (0.95, 1.0, 1.05)]), np.float32)
    photo = photo * fall[..., None] * cast
    if r.random() < 0.6:
        sx, sy = r.uniform(PW * 0.3, PW * 0.7), r.uniform(PH * 0.3, PH * 0.7)
        spot = np.exp(-(((xx - sx) / r.uniform(90, 220)) ** 2 + ((yy - sy) / r.uniform(50, 140)) ** 2))
        photo += r.uniform(40, 90) * spot[..., None] * alpha
    photo += np.random.default_rng(r.randrange(1 << 30)).normal(0, r.uniform(2, 6), photo.shape)
    out = Image.fromarray(np.clip(photo, 0, 255).astype(np.uint8))
    return out.filter(ImageFilter.GaussianBlur(r.uniform(0.5, 1.3)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=40)
    ap.add_argument("--seed", type=int, default=2027)
    ap.add_argument("--fonts", help="a folder holding fonts unpacked from Debian's packages")
    a = ap.parse_args()
    if a.fonts:
        FONT_ROOTS.insert(0, a.fonts)
    os.makedirs(a.out, exist_ok=True)
    r = random.Random(a.seed)
    layouts = ["band", "panel", "upright", "english", "split"]
    label_sets = list(LABEL_SETS)
    truth = {}
    for i in range(a.count):
        fields, extra = invent(r)
        layout = layouts[i % len(layouts)]
        labels = label_sets[(i // len(layouts) + i) % len(label_sets)]
        card = paint(fields, extra, r, layout, labels)
        turn = r.choice([0, 0, 0, 0, 0, 90, 180, 270])
        photo = photograph(card, r, turn)
        name = f"p{i + 1:02d}.jpg"
        photo.save(os.path.join(a.out, name), quality=r.randint(60, 85))
        truth[name] = {"fields": fields, "layout": layout, "labels": labels, "turn": turn}
    with open(os.path.join(a.out, "truth.json"), "w", encoding="utf-8") as f:
        json.dump(truth, f, ensure_ascii=False, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
