#!/usr/bin/python3
"""Sets business cards of a third kind and photographs them badly: a held-out set.

Made apart from make_cards.py and paint_cards.py beside it, sharing no code, fonts, layouts,
label words, names, places or organisations with them, to measure the scanner on cards it was
never fitted to. Its photos are generated once with a fixed seed and only measured, never
looked into for new rules.

    shoot_cards.py OUT_DIR [--count 60] [--seed 4049] [--fonts DIR]

Writes OUT_DIR/sNN.jpg and OUT_DIR/truth.json ({"sNN.jpg": {"fields": {column: value}, ...}}),
each field exactly as printed. Layouts: a name set in a vertical column, two columns of
contacts with a rule between, English first, a dark card printed in white and gold, a band at
the foot holding the address, a centred card with a QR code and a coloured edge. Labels:
spaced Chinese (电　话：), one capital and a colon (T:), long English words (Telephone:),
separated by bars, or none. Photos: strong perspective, turned up to 20° or on their side,
motion blur or defocus, low light, a hard shadow across the card, glare, JPEG of low quality.

Fonts from Debian: AR PL SungtiL GB and KaitiM GB, BabelStone Han, Hanazono Mincho, and URW's
Bookman, Gothic, P052, Nimbus Roman and Nimbus Mono. Those not installed are looked for under
DIR, so that they can be used unpacked:

    apt-get download fonts-arphic-gbsn00lp fonts-arphic-gkai00mp fonts-babelstone-han \\
        fonts-hanazono fonts-urw-base35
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

FONTS = {
    "sung": "truetype/arphic-gbsn00lp/gbsn00lp.ttf",
    "kai": "truetype/arphic-gkai00mp/gkai00mp.ttf",
    "babel": "truetype/babelstone/BabelStoneHan.ttf",
    "hana": "truetype/hanazono/HanaMinA.ttf",
    "bookman": "opentype/urw-base35/URWBookman-Light.otf",
    "bookman-demi": "opentype/urw-base35/URWBookman-Demi.otf",
    "gothic": "opentype/urw-base35/URWGothic-Book.otf",
    "gothic-demi": "opentype/urw-base35/URWGothic-Demi.otf",
    "palladio": "opentype/urw-base35/P052-Roman.otf",
    "roman": "opentype/urw-base35/NimbusRoman-Regular.otf",
    "mono": "opentype/urw-base35/NimbusMonoPS-Regular.otf",
}
ROOTS = ["/usr/share/fonts"]
HAN_FACES = ["sung", "kai", "babel", "hana"]
LATIN_FACES = ["bookman", "gothic", "palladio", "roman", "mono"]

SURNAMES = list("黄林何高罗郑梁谢唐许冯邓彭苏潘杜戴夏钟田任范方石姚廖")
DOUBLE = ["司徒", "东方", "慕容", "皇甫"]
GIVEN = ["志强", "建华", "秀英", "丽娟", "国栋", "文静", "子涵", "宇轩", "欣怡", "思远", "佳豪",
         "雅婷", "俊杰", "晨曦", "振华", "玉兰", "伟", "敏", "军", "静", "磊", "芳"]
PINYIN = {"黄": "Huang", "林": "Lin", "何": "He", "高": "Gao", "罗": "Luo", "郑": "Zheng",
          "梁": "Liang", "谢": "Xie", "唐": "Tang", "许": "Xu", "冯": "Feng", "邓": "Deng",
          "彭": "Peng", "苏": "Su", "潘": "Pan", "杜": "Du", "戴": "Dai", "夏": "Xia",
          "钟": "Zhong", "田": "Tian", "任": "Ren", "范": "Fan", "方": "Fang", "石": "Shi",
          "姚": "Yao", "廖": "Liao", "司徒": "Situ", "东方": "Dongfang", "慕容": "Murong",
          "皇甫": "Huangfu"}
GIVEN_EN = ["Zhiqiang", "Jianhua", "Xiuying", "Lijuan", "Guodong", "Wenjing", "Zihan", "Yuxuan"]
CITIES = [
    ("成都", "028", "610", ["武侯区", "锦江区"], ["人民南路四段", "天府大道北段", "红星路二段"]),
    ("武汉", "027", "430", ["江汉区", "洪山区"], ["解放大道", "珞喻路", "建设大道"]),
    ("西安", "029", "710", ["雁塔区", "碑林区"], ["高新路", "长安北路", "南二环西段"]),
    ("沈阳", "024", "110", ["和平区", "沈河区"], ["南京北街", "青年大街", "北站路"]),
    ("石家庄", "0311", "050", ["长安区", "桥西区"], ["中山东路", "裕华西路", "建设南大街"]),
    ("南昌", "0791", "330", ["东湖区", "红谷滩区"], ["八一大道", "赣江中大道", "阳明路"]),
    ("贵阳", "0851", "550", ["云岩区", "南明区"], ["中华北路", "宝山南路", "遵义路"]),
    ("南宁", "0771", "530", ["青秀区", "兴宁区"], ["民族大道", "东葛路", "朝阳路"]),
    ("兰州", "0931", "730", ["城关区", "七里河区"], ["东岗西路", "庆阳路", "西津东路"]),
    ("海口", "0898", "570", ["龙华区", "美兰区"], ["滨海大道", "国贸大道", "海秀中路"]),
    ("无锡", "0510", "214", ["梁溪区", "滨湖区"], ["中山路", "蠡湖大道", "人民中路"]),
    ("佛山", "0757", "528", ["禅城区", "南海区"], ["季华五路", "汾江中路", "桂城南海大道"]),
    ("温州", "0577", "325", ["鹿城区", "瓯海区"], ["车站大道", "学院中路", "温州大道"]),
    ("烟台", "0535", "264", ["芝罘区", "莱山区"], ["南大街", "迎春大街", "港城西大街"]),
]
BUILDINGS = ["国贸中心", "创业大厦", "金融港", "科技园", "财富广场", "万达写字楼", "东方明珠商务楼"]
BRANDS = [("恒信", "Hengxin"), ("远航", "Yuanhang"), ("丰泰", "Fengtai"), ("天润", "Tianrun"),
          ("华腾", "Huateng"), ("博雅", "Boya"), ("金桥", "Jinqiao"), ("新元", "Xinyuan"),
          ("德隆", "Delong"), ("青禾", "Qinghe")]
KINDS = [
    ("{c}{b}物流有限公司", "{B} Logistics Co., Ltd."),
    ("{b}集团股份有限公司", "{B} Group Co., Ltd."),
    ("{c}{b}餐饮管理有限公司", "{B} Catering Management Co., Ltd."),
    ("{b}生物医药科技有限公司", "{B} Biopharma Technology Co., Ltd."),
    ("{c}{b}装饰工程有限公司", "{B} Decoration Engineering Co., Ltd."),
    ("{c}{b}中医院", "{C} {B} Hospital of TCM"),
    ("{b}广告传媒有限公司", "{B} Media & Advertising Co., Ltd."),
    ("{c}{b}农业专业合作社", "{C} {B} Farmers' Cooperative"),
    ("{c}{b}职业技术学院", "{C} {B} Polytechnic College"),
    ("{b}电子商务有限公司", "{B} E-Commerce Co., Ltd."),
    ("{c}{b}出版社", "{C} {B} Press"),
    ("{b}证券{c}营业部", "{B} Securities {C} Branch"),
]
TITLES = [("董事长", "Chairman"), ("副总经理", "Deputy General Manager"),
          ("技术总监", "CTO"), ("财务经理", "Finance Manager"), ("办公室主任", "Office Director"),
          ("市场专员", "Marketing Specialist"), ("高级工程师", "Senior Engineer"),
          ("采购经理", "Purchasing Manager"), ("人力资源总监", "HR Director"), ("主编", "Editor-in-Chief"),
          ("副教授", "Associate Professor"), ("店长", "Store Manager"), ("执行董事", "Executive Director"),
          ("设计总监", "Design Director")]
CITY_EN = {"成都": "Chengdu", "武汉": "Wuhan", "西安": "Xi'an", "沈阳": "Shenyang",
           "石家庄": "Shijiazhuang", "南昌": "Nanchang", "贵阳": "Guiyang", "南宁": "Nanning",
           "兰州": "Lanzhou", "海口": "Haikou", "无锡": "Wuxi", "佛山": "Foshan", "温州": "Wenzhou",
           "烟台": "Yantai"}
MOTTOS = ["厚德 载物", "一诺千金", "携手同行 共创未来", "匠心之作"]

LABELS = {
    "spaced": {"bgdh": "电　话：", "yddh": "手　机：", "bgcz": "传　真：", "mail": "邮　箱：",
               "zhuy": "网　址：", "dwdz": "地　址：", "yzbm": "邮　编：", "oicq": "Q　Q：",
               "qtqq": "微　信："},
    "capital": {"bgdh": "T: ", "yddh": "M: ", "bgcz": "F: ", "mail": "E: ", "zhuy": "W: ",
                "dwdz": "A: ", "yzbm": "P: ", "oicq": "QQ: ", "qtqq": "WX: "},
    "long": {"bgdh": "Telephone: ", "yddh": "Mobile: ", "bgcz": "Facsimile: ", "mail": "E-mail: ",
             "zhuy": "Website: ", "dwdz": "Address: ", "yzbm": "Postcode: ", "oicq": "QQ: ",
             "qtqq": "WeChat ID: "},
    "bars": {"bgdh": "电话 | ", "yddh": "手机 | ", "bgcz": "传真 | ", "mail": "邮箱 | ",
             "zhuy": "网址 | ", "dwdz": "地址 | ", "yzbm": "邮编 | ", "oicq": "QQ | ", "qtqq": "微信 | "},
    "none": {},
}


def font_file(name):
    for root in ROOTS:
        for path in (os.path.join(root, FONTS[name]), os.path.join(root, "usr/share/fonts", FONTS[name])):
            if os.path.exists(path):
                return path
    raise SystemExit(f"no font {name} ({FONTS[name]}); see --fonts")


_cache = {}


def font(name, size):
    if (name, size) not in _cache:
        _cache[(name, size)] = ImageFont.truetype(font_file(name), size)
    return _cache[(name, size)]


_missing = {}


def has_glyph(name, ch):
    """Whether the face draws the character, not its box for a missing one."""
    key = (name, ch)
    if key not in _missing:
        f = font(name, 40)
        def ink(c):
            im = Image.new("L", (60, 60), 0)
            ImageDraw.Draw(im).text((5, 5), c, font=f, fill=255)
            return im.tobytes()
        _missing[key] = ink(ch) != ink("\U0010fffd") and any(ink(ch))
    return _missing[key]


def wide(c):
    return ord(c) >= 0x2e80


def write(d, xy, text, han, latin, size, fill, anchor="l"):
    """Text in runs of one face each: Chinese in the Chinese face (BabelStone where it lacks a
    character), the rest in the Latin one. Returns the width drawn."""
    runs = []
    for c in text:
        face = (han if has_glyph(han, c) else "babel") if wide(c) else latin
        if runs and runs[-1][1] == face:
            runs[-1][0] += c
        else:
            runs.append([c, face])
    width = sum(d.textlength(t, font=font(f, size)) for t, f in runs)
    x, y = xy
    if anchor == "m":
        x -= width / 2
    elif anchor == "r":
        x -= width
    for t, f in runs:
        d.text((x, y), t, font=font(f, size), fill=fill, anchor="ls")
        x += d.textlength(t, font=font(f, size))
    return width


def fit(text, han, latin, size, room):
    probe = ImageDraw.Draw(Image.new("L", (1, 1)))
    while size > 15 and write(probe, (0, 0), text, han, latin, size, 0) > room:
        size -= 1
    return size


def digits(r, n):
    return "".join(r.choice("0123456789") for _ in range(n))


def invent(r):
    city, area, post, districts, roads = r.choice(CITIES)
    brand, brand_en = r.choice(BRANDS)
    kind, kind_en = r.choice(KINDS)
    company = kind.format(c=city if "{c}" in kind and r.random() < 0.75 else "", b=brand)
    surname = r.choice(DOUBLE) if r.random() < 0.1 else r.choice(SURNAMES)
    given = r.choice(GIVEN)
    title, title_en = r.choice(TITLES)
    street = f"{city}市{r.choice(districts)}{r.choice(roads)}{r.randint(1, 299)}号"
    room = r.choice([f"{r.choice(BUILDINGS)}{r.randint(5, 33)}楼{r.randint(1, 30):02d}室",
                     f"{r.choice(BUILDINGS)}{r.choice('ABC')}座{r.randint(2, 28)}{r.randint(1, 12):02d}",
                     f"{r.choice(BUILDINGS)}{r.randint(1, 9)}号楼{r.randint(2, 16)}层"])
    two = r.random() < 0.5
    slug = brand_en.lower() + r.choice(["", "group", "tech", "cn"])
    tld = r.choice([".com", ".cn", ".com.cn", ".net", ".org.cn"])
    mobile = r.choice(["13", "15", "18", "19", "17", "16"]) + digits(r, 9)
    f = {
        "dwmc": company,
        "name": surname + given,
        "zhic": title,
        "dwdz": street + room if two else street,
        "yddh": r.choice([mobile, f"{mobile[:3]}-{mobile[3:7]}-{mobile[7:]}", f"+86 {mobile}"]),
    }
    local = str(r.randint(2, 8)) + digits(r, 7 if len(area) == 4 else 7)
    if r.random() < 0.8:
        f["bgdh"] = r.choice([f"{area}-{local}", f"({area}){local}", f"{area}-{local}-{r.randint(100, 999)}",
                              "400-" + digits(r, 3) + "-" + digits(r, 4)])
    if r.random() < 0.45:
        f["bgcz"] = f"{area}-{str(r.randint(2, 8)) + digits(r, 7)}"
    if r.random() < 0.85:
        who = PINYIN[surname].lower() + r.choice(["", ".", "_"]) + r.choice("wjyxh")
        f["mail"] = r.choice([f"{who}@{slug}{tld}", f"{who}{digits(r, 2)}@{r.choice(['126.com', 'qq.com', 'sina.cn'])}"])
    if r.random() < 0.6:
        f["zhuy"] = r.choice(["www.", "http://www.", "https://"]) + slug + tld
    if r.random() < 0.35:
        f["yzbm"] = post + digits(r, 3)
    if r.random() < 0.3:
        f["oicq"] = str(r.randint(10000, 2999999999))
    if r.random() < 0.3:
        f["qtqq"] = PINYIN[surname].lower() + r.choice(["_", "", "-"]) + digits(r, r.randint(3, 6))
    extra = {"street": street, "room": room if two else None, "brand": brand,
             "company_en": kind_en.format(B=brand_en, C=CITY_EN[city]), "title_en": title_en,
             "name_en": f"{r.choice(GIVEN_EN)} {PINYIN[surname].upper()}"}
    return f, extra


def contacts(f, extra, labels):
    """The contact lines in print order, each (column or None, text)."""
    lab = LABELS[labels]
    out = []
    for col in ["bgdh", "yddh", "bgcz", "mail", "zhuy", "oicq", "qtqq", "yzbm"]:
        if col in f:
            out.append((col, lab.get(col, "") + f[col]))
    out.append(("dwdz", lab.get("dwdz", "") + extra["street"]))
    if extra["room"]:
        # The building and room under the street.
        out.append((None, extra["room"]))
    if labels == "none" and "bgdh" in f and "yddh" in f:
        # Without labels two numbers share a line, parted by a bar.
        out = [("phones", f"{f['bgdh']}  |  {f['yddh']}")] + [o for o in out if o[0] not in ("bgdh", "yddh")]
    return out


def logo(d, r, x, y, s, colour, brand, han):
    kind = r.choice(["seal", "rings", "bars"])
    if kind == "seal":
        d.rounded_rectangle([x, y, x + s, y + s], radius=s // 5, outline=colour, width=max(3, s // 12))
        d.text((x + s / 2, y + s / 2), brand[0], font=font(han if has_glyph(han, brand[0]) else "babel", int(s * 0.6)),
               fill=colour, anchor="mm")
    elif kind == "rings":
        for k in range(3):
            d.ellipse([x + k * s / 4, y + k * s / 8, x + s - k * s / 4, y + s - k * s / 8], outline=colour,
                      width=max(2, s // 14))
    else:
        for k in range(4):
            h = s * (0.4 + 0.15 * k)
            d.rectangle([x + k * s / 4, y + s - h, x + k * s / 4 + s / 6, y + s], fill=colour)


def qr(d, r, x, y, s, ink, paper):
    n = 21
    m = s / n
    d.rectangle([x - m, y - m, x + s + m, y + s + m], fill=paper)
    for i in range(n):
        for j in range(n):
            if r.random() < 0.45:
                d.rectangle([x + i * m, y + j * m, x + (i + 1) * m, y + (j + 1) * m], fill=ink)
    for (i, j) in ((0, 0), (n - 7, 0), (0, n - 7)):
        d.rectangle([x + i * m, y + j * m, x + (i + 7) * m, y + (j + 7) * m], fill=ink)
        d.rectangle([x + (i + 1) * m, y + (j + 1) * m, x + (i + 6) * m, y + (j + 6) * m], fill=paper)
        d.rectangle([x + (i + 2) * m, y + (j + 2) * m, x + (i + 5) * m, y + (j + 5) * m], fill=ink)


def set_card(f, extra, r, layout, labels):
    W, H = 1080, 620
    han = r.choice(HAN_FACES)
    han2 = r.choice(HAN_FACES)
    latin = r.choice(LATIN_FACES)
    paper = r.choice([(255, 255, 255), (248, 246, 238), (240, 244, 240), (252, 248, 242)])
    ink = r.choice([(20, 20, 20), (40, 40, 70), (60, 40, 30)])
    tone = r.choice([(170, 20, 30), (0, 80, 140), (30, 110, 60), (200, 120, 0), (110, 0, 90)])
    if layout == "dark":
        paper, ink = r.choice([(25, 25, 30), (15, 35, 60), (50, 20, 20)]), (245, 245, 245)
        tone = (215, 180, 90)
    img = Image.new("RGB", (W, H), paper)
    d = ImageDraw.Draw(img)
    lines = contacts(f, extra, labels)
    rows = [t for _, t in lines]

    if layout == "vertical":
        # The name set down a column at the right, the title in a narrower column beside it.
        size = 78
        x, y = W - 120, 70
        for c in f["name"]:
            write(d, (x, y + size), c, han2, latin, size, ink, "m")
            y += size + 8
        y = 90
        for c in f["zhic"]:
            write(d, (x - 95, y + 30), c, han, latin, 30, tone, "m")
            y += 36
        d.line([W - 230, 60, W - 230, H - 60], fill=tone, width=2)
        write(d, (60, 95), f["dwmc"], han2, latin, fit(f["dwmc"], han2, latin, 40, W - 330), ink)
        y = 170
        for t in rows:
            write(d, (60, y), t, han, latin, fit(t, han, latin, 25, W - 320), ink)
            y += 44
    elif layout == "twocol":
        write(d, (60, 80), f["dwmc"], han, latin, fit(f["dwmc"], han, latin, 36, W - 240), tone)
        logo(d, r, W - 150, 35, 90, tone, extra["brand"], han)
        write(d, (W / 2, 215), f["name"], han2, latin, 64, ink, "m")
        write(d, (W / 2, 265), f["zhic"], han, latin, 28, ink, "m")
        half = (len(rows) + 1) // 2
        d.line([W / 2, 320, W / 2, H - 40], fill=tone, width=2)
        for k, t in enumerate(rows[:half]):
            write(d, (50, 345 + k * 42), t, han, latin, fit(t, han, latin, 23, W / 2 - 70), ink)
        for k, t in enumerate(rows[half:]):
            write(d, (W / 2 + 25, 345 + k * 42), t, han, latin, fit(t, han, latin, 23, W / 2 - 60), ink)
    elif layout == "english":
        write(d, (60, 100), extra["name_en"], "babel", latin, 50, ink)
        write(d, (60, 160), f["name"] + "  " + extra["title_en"] + " / " + f["zhic"], han, latin,
              fit(f["name"] + extra["title_en"] + f["zhic"], han, latin, 30, W - 160), ink)
        write(d, (60, 225), extra["company_en"], "babel", latin, fit(extra["company_en"], han, latin, 28, W - 120), tone)
        write(d, (60, 268), f["dwmc"], han, latin, 28, tone)
        y = 330
        for t in rows:
            write(d, (60, y), t, han, latin, fit(t, han, latin, 23, W - 120), ink)
            y += 36
    elif layout == "dark":
        logo(d, r, 60, 50, 80, tone, extra["brand"], han)
        write(d, (170, 105), f["dwmc"], han2, latin, fit(f["dwmc"], han2, latin, 38, W - 220), tone)
        write(d, (W - 70, 230), f["name"], han2, latin, 66, ink, "r")
        write(d, (W - 70, 280), f["zhic"], han, latin, 28, tone, "r")
        y = 340
        for t in rows:
            write(d, (70, y), t, han, latin, fit(t, han, latin, 23, W - 140), ink)
            y += 38
    elif layout == "foot":
        # Name at the top left, the company under it; address and web in a band at the foot.
        write(d, (60, 110), f["name"], han2, latin, 70, ink)
        write(d, (60 + d.textlength(f["name"], font=font(han2, 70)) + 30, 110), f["zhic"], han, latin, 30, tone)
        write(d, (60, 175), f["dwmc"], han, latin, fit(f["dwmc"], han, latin, 32, W - 120), ink)
        band = [t for c, t in lines if c in ("dwdz", None)]
        rest = [t for t in rows if t not in band]
        y = 240
        for t in rest:
            write(d, (60, y), t, han, latin, fit(t, han, latin, 23, W - 120), ink)
            y += 36
        top = max(y + 10, H - 40 - 40 * len(band))
        d.rectangle([0, top - 10, W, H], fill=tone)
        for k, t in enumerate(band):
            write(d, (60, top + 30 + k * 38), t, han, latin, fit(t, han, latin, 24, W - 120), (255, 255, 255))
    else:  # "qr": centred, a coloured edge at the left, a QR code at the left
        d.rectangle([0, 0, 28, H], fill=tone)
        qr(d, r, 70, H / 2 - 90, 180, ink, paper)
        cx = (300 + W) / 2
        write(d, (cx, 90), f["dwmc"], han, latin, fit(f["dwmc"], han, latin, 34, W - 340), tone, "m")
        write(d, (cx, 190), f["name"], han2, latin, 62, ink, "m")
        write(d, (cx, 240), f["zhic"], han, latin, 27, ink, "m")
        y = 300
        for t in rows:
            write(d, (320, y), t, han, latin, fit(t, han, latin, 22, W - 360), ink)
            y += 34
    if r.random() < 0.3 and layout in ("twocol", "qr", "dark"):
        # A motto in small print: no field.
        write(d, (W - 60, H - 25), r.choice(MOTTOS), han, latin, 20, tone, "r")
    return img


def surface(r, w, h):
    kind = r.choice(["cloth", "stone", "plain", "checks"])
    g = np.random.default_rng(r.randrange(1 << 30))
    base = np.array(r.choice([(200, 195, 185), (90, 60, 40), (30, 30, 35), (110, 130, 150), (160, 40, 40)]), np.float32)
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    if kind == "cloth":
        tex = (np.sin(xx / 2.5) + np.sin(yy / 2.5)) * 6
    elif kind == "stone":
        blob = g.normal(0, 1, (h // 16 + 1, w // 16 + 1)).astype(np.float32)
        tex = np.asarray(Image.fromarray(blob).resize((w, h), Image.Resampling.BICUBIC)) * 14
    elif kind == "checks":
        tex = (((xx // 90) + (yy // 90)) % 2) * 25 - 12
    else:
        tex = np.zeros((h, w), np.float32)
    img = base[None, None] + tex[..., None] + g.normal(0, 4, (h, w, 1))
    return np.clip(img, 0, 255)


def warp(quad, w, h):
    a, b = [], []
    for (X, Y), (x, y) in zip(quad, [(0, 0), (w, 0), (w, h), (0, h)]):
        a += [[X, Y, 1, 0, 0, 0, -x * X, -x * Y], [0, 0, 0, X, Y, 1, -y * X, -y * Y]]
        b += [x, y]
    return np.linalg.solve(np.array(a, float), np.array(b, float)).tolist()


def shoot(card, r, turn):
    if turn:
        card = card.rotate(turn, expand=True)
    cw, ch = card.size
    PW, PH = (1600, 1200) if cw >= ch else (1200, 1600)
    s = r.uniform(0.55, 0.78) * min(PW / cw, PH / ch)
    how = {"scale": round(s, 3)}
    a = math.radians(r.uniform(-20, 20))
    cx, cy = PW / 2 + r.uniform(-80, 80), PH / 2 + r.uniform(-60, 60)
    # Seen from aside: one edge nearer the camera than the other.
    lean_x, lean_y = r.uniform(-0.12, 0.12), r.uniform(-0.1, 0.1)
    quad = []
    for (x, y) in [(-cw / 2, -ch / 2), (cw / 2, -ch / 2), (cw / 2, ch / 2), (-cw / 2, ch / 2)]:
        k = 1 + lean_x * (x / cw) * 2 + lean_y * (y / ch) * 2
        x, y = x * s * k, y * s * k
        quad.append((cx + x * math.cos(a) - y * math.sin(a), cy + x * math.sin(a) + y * math.cos(a)))
    layer = card.convert("RGBA").transform((PW, PH), Image.Transform.PERSPECTIVE, warp(quad, cw, ch),
                                            Image.Resampling.BICUBIC)
    photo = surface(r, PW, PH)
    alpha = np.asarray(layer, np.float32)[..., 3:4] / 255
    photo = photo * (1 - alpha) + np.asarray(layer, np.float32)[..., :3] * alpha
    yy, xx = np.mgrid[0:PH, 0:PW].astype(np.float32)
    how["shadow"] = r.random() < 0.35
    if how["shadow"]:
        # A hard shadow across part of the card: a phone or a hand over it.
        x0 = r.uniform(0, PW)
        edge = (xx - x0) * math.cos(a + 1.2) + (yy - cy) * math.sin(a + 1.2)
        photo *= np.where(edge > 0, r.uniform(0.55, 0.75), 1.0)[..., None]
    light = r.uniform(0.55, 1.05)
    how["light"] = round(light, 2)
    photo = 255 * (np.clip(photo, 0, 255) / 255) ** r.uniform(0.9, 1.4) * light
    photo *= np.array(r.choice([(1, 1, 1), (1.06, 1.0, 0.9), (0.92, 1.0, 1.08)]), np.float32)
    how["glare"] = r.random() < 0.4
    if how["glare"]:
        gx, gy = r.uniform(PW * 0.25, PW * 0.75), r.uniform(PH * 0.25, PH * 0.75)
        glare = np.exp(-(((xx - gx) / r.uniform(60, 160)) ** 2 + ((yy - gy) / r.uniform(60, 160)) ** 2))
        photo += r.uniform(50, 110) * glare[..., None] * alpha
    photo += np.random.default_rng(r.randrange(1 << 30)).normal(0, r.uniform(3, 9), photo.shape)
    out = Image.fromarray(np.clip(photo, 0, 255).astype(np.uint8))
    blur = r.choice(["none", "defocus", "motion"])
    how["blur"] = blur
    if blur == "defocus":
        radius = r.uniform(1.0, 1.8)
        how["blur"] = f"defocus {radius:.1f}"
        out = out.filter(ImageFilter.GaussianBlur(radius))
    elif blur == "motion":
        # The camera moved while the shutter was open: a smear along one direction.
        n = r.randint(4, 8)
        how["blur"] = f"motion {n} px"
        step = (r.choice([0, 1]), 1)
        pix = np.asarray(out, np.float32)
        smear = sum(np.roll(pix, (k * step[0], k * step[1]), (0, 1)) for k in range(n)) / n
        out = Image.fromarray(np.clip(smear, 0, 255).astype(np.uint8))
    return out, how


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=60)
    ap.add_argument("--seed", type=int, default=4049)
    ap.add_argument("--fonts", help="a folder holding fonts unpacked from Debian's packages")
    a = ap.parse_args()
    if a.fonts:
        ROOTS.insert(0, a.fonts)
    os.makedirs(a.out, exist_ok=True)
    r = random.Random(a.seed)
    layouts = ["vertical", "twocol", "english", "dark", "foot", "qr"]
    label_sets = list(LABELS)
    truth = {}
    for i in range(a.count):
        fields, extra = invent(r)
        layout = layouts[i % len(layouts)]
        labels = label_sets[(i * 7 // len(layouts) + i) % len(label_sets)]
        card = set_card(fields, extra, r, layout, labels)
        turn = r.choice([0, 0, 0, 0, 90, 180, 270])
        name = f"s{i + 1:02d}.jpg"
        photo, how = shoot(card, r, turn)
        how["quality"] = r.randint(35, 75)
        photo.save(os.path.join(a.out, name), quality=how["quality"])
        # How the photo was taken, to tell what a figure lost to the camera.
        truth[name] = {"fields": fields, "layout": layout, "labels": labels, "turn": turn,
                       "photo": how}
    with open(os.path.join(a.out, "truth.json"), "w", encoding="utf-8") as out:
        json.dump(truth, out, ensure_ascii=False, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
