#!/usr/bin/env python3
"""Makes the photographed business cards the scan tests read.

Each card is drawn flat from its fields in one of several layouts, fonts and label styles,
then photographed: put on a desk, turned, seen in perspective, lit unevenly, blurred, given
noise and saved as JPEG. truth.json keeps the fields as printed, keyed by the card table's
column names. Run again to remake the set; the seed keeps it the same.

    python3 make_cards.py [OUTPUT_FOLDER] [--count N] [--seed S] [--faces K --renderer PATH]

With --faces, K more cards are drawn by the program itself, as its main window shows a card
(PATH is build/bench/scan/render_card_faces); their truth holds only the fields that face
shows (no e-mail, no website: the window shows those as links under the card).
"""
import argparse
import json
import math
import os
import random
import subprocess
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONTS = {
    "hei": ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2),
    "hei-bold": ("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", 2),
    "song": ("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", 2),
    "song-bold": ("/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc", 2),
    "ming": ("/usr/share/fonts/truetype/arphic/uming.ttc", 0),
    "kai": ("/usr/share/fonts/truetype/arphic/ukai.ttc", 0),
    "latin": ("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", 0),
    "latin-bold": ("/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf", 0),
}

SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾萧田董潘袁蔡蒋余于杜叶程魏苏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤"
GIVEN = "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰萍红鹏建国志文宇浩然晨阳思远梓涵雨欣子轩俊杰佳怡欣怡海燕春梅晓东立新永健德明振华宏伟"
CITIES = [("北京", "010", "100"), ("上海", "021", "200"), ("广州", "020", "510"),
          ("深圳", "0755", "518"), ("杭州", "0571", "310"), ("南京", "025", "210"),
          ("成都", "028", "610"), ("武汉", "027", "430"), ("西安", "029", "710"),
          ("苏州", "0512", "215"), ("天津", "022", "300"), ("重庆", "023", "400")]
DISTRICTS = ["朝阳区", "海淀区", "浦东新区", "天河区", "南山区", "西湖区", "鼓楼区",
             "高新区", "江汉区", "雁塔区", "工业园区", "和平区", "渝中区"]
ROADS = ["建国路", "中山路", "人民路", "解放路", "科技园南路", "文三路", "长江路",
         "天府大道", "东风路", "高新六路", "星湖街", "南京路", "民生路"]
BUILDINGS = ["国贸大厦", "科技大厦", "金融中心", "创业园", "世纪广场", "华润大厦", ""]
TRADES = [("科技", "Technology"), ("贸易", "Trading"), ("电子", "Electronics"),
          ("建材", "Building Materials"), ("信息技术", "Information Technology"),
          ("文化传媒", "Culture Media"), ("机械设备", "Machinery"), ("食品", "Foods"),
          ("医疗器械", "Medical Devices"), ("物流", "Logistics"), ("软件", "Software")]
BRANDS = [("华信", "Huaxin"), ("东方", "Dongfang"), ("恒通", "Hengtong"), ("瑞丰", "Ruifeng"),
          ("新世纪", "New Century"), ("金桥", "Jinqiao"), ("远航", "Yuanhang"),
          ("宏达", "Hongda"), ("天成", "Tiancheng"), ("博文", "Bowen"), ("嘉禾", "Jiahe"),
          ("长城", "Changcheng"), ("启明", "Qiming"), ("万通", "Wantong")]
KINDS = [("有限公司", "Co., Ltd."), ("股份有限公司", "Co., Ltd."), ("集团有限公司", "Group Co., Ltd."),
         ("有限责任公司", "Co., Ltd.")]
OTHERS = [("律师事务所", "Law Firm"), ("会计师事务所", "CPA Firm"), ("机械厂", "Machinery Plant"),
          ("设计院", "Design Institute")]
TITLES = [("总经理", "General Manager"), ("销售经理", "Sales Manager"), ("技术总监", "CTO"),
          ("办公室主任", "Office Director"), ("高级工程师", "Senior Engineer"),
          ("副总经理", "Deputy General Manager"), ("市场部经理", "Marketing Manager"),
          ("董事长", "Chairman"), ("财务总监", "CFO"), ("项目经理", "Project Manager"),
          ("合伙人", "Partner"), ("业务代表", "Sales Representative")]
DOMAINS = ["com", "com.cn", "cn", "net"]
MAIL_USERS = ["info", "sales", "service", "contact", "office", "market"]


def digits(r, n):
    return "".join(r.choice("0123456789") for _ in range(n))


def pinyin_slug(brand):
    return brand[1].lower().replace(" ", "")


def make_fields(r):
    city, area, post = r.choice(CITIES)
    brand = r.choice(BRANDS)
    trade = r.choice(TRADES)
    if r.random() < 0.15:
        kind = r.choice(OTHERS)
        company = city + brand[0] + kind[0]
        company_en = f"{city_en(city)} {brand[1]} {kind[1]}"
    else:
        kind = r.choice(KINDS)
        with_city = r.random() < 0.6
        company = (city if with_city else "") + brand[0] + trade[0] + kind[0]
        company_en = f"{brand[1]} {trade[1]} {kind[1]}"
    name = r.choice(SURNAMES) + "".join(r.choice(GIVEN) for _ in range(r.choice([1, 2, 2])))
    title = r.choice(TITLES)
    building = r.choice(BUILDINGS)
    address = (city + "市" + r.choice(DISTRICTS) + r.choice(ROADS) + str(r.randint(1, 399)) + "号"
               + (building + str(r.randint(2, 28)) + "层" if building else ""))
    local = digits(r, 8 if len(area) == 3 else 7)
    local = local.replace(local[0], str(r.randint(2, 8)), 1)
    sep = r.choice(["-", " "])
    office = r.choice([f"{area}-{local}", f"({area}){local}", f"{area} {local[:4]} {local[4:]}",
                       f"+86 {area[1:]} {local}", f"400-{digits(r, 3)}-{digits(r, 4)}"])
    fax = f"{area}-{digits(r, len(local))}" if r.random() < 0.55 else None
    mobile = "1" + r.choice("3456789") + digits(r, 9)
    mobile = r.choice([mobile, f"{mobile[:3]} {mobile[3:7]} {mobile[7:]}",
                       f"{mobile[:3]}-{mobile[3:7]}-{mobile[7:]}", f"+86 {mobile}"])
    slug = pinyin_slug(brand) + r.choice(["", "tech", "group", "cn"])
    domain = slug + "." + r.choice(DOMAINS)
    fields = {
        "dwmc": company,
        "name": name,
        "zhic": title[0],
        "dwdz": address,
        "bgdh": office,
        "yddh": mobile,
        "mail": r.choice(MAIL_USERS + [None]) or "".join(r.choice("abcdefghjkmnprstwxyz") for _ in range(5)),
        "zhuy": ("www." if r.random() < 0.8 else "") + domain,
    }
    fields["mail"] = fields["mail"] + "@" + domain
    if fax:
        fields["bgcz"] = fax
    if r.random() < 0.5:
        fields["yzbm"] = post + digits(r, 3)
    if r.random() < 0.35:
        fields["oicq"] = str(r.randint(10000, 2999999999))
    if r.random() < 0.3:
        fields["qtqq"] = r.choice(["wx_", ""]) + slug[:6] + digits(r, 4)
    english = {"dwmc": company_en, "zhic": title[1]}
    return fields, english


def city_en(city):
    return {"北京": "Beijing", "上海": "Shanghai", "广州": "Guangzhou", "深圳": "Shenzhen",
            "杭州": "Hangzhou", "南京": "Nanjing", "成都": "Chengdu", "武汉": "Wuhan",
            "西安": "Xi'an", "苏州": "Suzhou", "天津": "Tianjin", "重庆": "Chongqing"}[city]


# How each contact field is introduced, per label style.
LABELS = {
    "chinese": {"bgdh": "电话：", "bgcz": "传真：", "yddh": "手机：", "mail": "邮箱：",
                "zhuy": "网址：", "dwdz": "地址：", "yzbm": "邮编：", "oicq": "QQ：",
                "qtqq": "微信："},
    "english": {"bgdh": "Tel: ", "bgcz": "Fax: ", "yddh": "Mob: ", "mail": "E-mail: ",
                "zhuy": "Web: ", "dwdz": "Add: ", "yzbm": "P.C.: ", "oicq": "QQ: ",
                "qtqq": "WeChat: "},
    "letters": {"bgdh": "T ", "bgcz": "F ", "yddh": "M ", "mail": "E ", "zhuy": "W ",
                "dwdz": "A ", "yzbm": "邮编 ", "oicq": "QQ ", "qtqq": "微信 "},
    "none": {"bgdh": "", "bgcz": "传真 ", "yddh": "", "mail": "", "zhuy": "", "dwdz": "",
             "yzbm": "邮编 ", "oicq": "QQ ", "qtqq": "微信 "},
}
CONTACT_ORDER = ["bgdh", "bgcz", "yddh", "mail", "zhuy", "oicq", "qtqq", "dwdz", "yzbm"]


def font(kind, size):
    path, index = FONTS[kind]
    return ImageFont.truetype(path, size, index=index)


def draw_card(fields, english, r, layout, face, labels, dark, width=1050, height=600):
    """A flat card, 90 x 54 mm at about 300 dpi."""
    ink = (235, 235, 230) if dark else r.choice([(20, 20, 20), (30, 40, 90), (60, 30, 20)])
    paper = r.choice([(30, 40, 60), (25, 25, 25), (70, 20, 20)]) if dark else \
        r.choice([(250, 250, 247), (245, 240, 228), (238, 244, 250)])
    card = Image.new("RGB", (width, height), paper)
    d = ImageDraw.Draw(card)
    accent = r.choice([(180, 30, 30), (20, 90, 160), (40, 120, 60), (200, 140, 20)])
    cjk, cjk_bold = face, face + "-bold" if face in ("hei", "song") else face
    lab = LABELS[labels]
    contacts = [(k, lab[k] + fields[k]) for k in CONTACT_ORDER if k in fields]
    small = font(cjk, 26)
    latin = font("latin", 24)

    def line(x, y, text, f, fill=ink, anchor="la"):
        d.text((x, y), text, font=f, fill=fill, anchor=anchor)

    if layout == "centred":
        d.rectangle([0, 0, width, 14], fill=accent)
        line(width // 2, 60, fields["dwmc"], font(cjk_bold, 40), anchor="ma")
        line(width // 2 - 20, 170, fields["name"], font(cjk_bold, 64), anchor="ra")
        line(width // 2 + 10, 200, fields["zhic"], font(cjk, 30))
        y = 300
        left = [c for c in contacts if c[0] in ("bgdh", "bgcz", "yddh", "oicq", "qtqq")]
        right = [c for c in contacts if c[0] not in ("bgdh", "bgcz", "yddh", "oicq", "qtqq",
                                                      "dwdz")]
        for i, (_, text) in enumerate(left):
            line(70, y + i * 44, text, small)
        for i, (_, text) in enumerate(right):
            line(560, y + i * 44, text, small)
        if "dwdz" in fields:
            line(70, height - 60, lab["dwdz"] + fields["dwdz"], small)
    elif layout == "left":
        d.rectangle([0, 0, 22, height], fill=accent)
        line(80, 60, fields["name"], font(cjk_bold, 70))
        line(80, 160, fields["zhic"], font(cjk, 30), fill=accent if not dark else ink)
        line(80, 230, fields["dwmc"], font(cjk_bold, 34))
        y = 300
        step = min(40, (height - 30 - y) // max(1, len(contacts)))
        for i, (_, text) in enumerate(contacts):
            line(80, y + i * step, text, font(cjk, min(26, step - 8)))
    elif layout == "bilingual":
        line(60, 40, fields["dwmc"], font(cjk_bold, 36))
        line(60, 88, english["dwmc"], font("latin", 22))
        line(60, 160, fields["name"], font(cjk_bold, 56))
        line(60 + 60 * len(fields["name"]) + 20, 180, fields["zhic"], font(cjk, 28))
        line(60 + 60 * len(fields["name"]) + 20, 218, english["zhic"], font("latin", 20))
        y = 290
        step = min(38, (height - 30 - y) // max(1, len(contacts)))
        for i, (_, text) in enumerate(contacts):
            line(60, y + i * step, text, font(cjk, min(25, step - 8)))
    else:  # "right": logo block left, text right aligned
        d.ellipse([60, 60, 220, 220], outline=accent, width=10)
        line(140, 140, fields["dwmc"][len(fields["dwmc"]) // 3][:1], font(cjk_bold, 80),
             fill=accent, anchor="mm")
        line(width - 60, 50, fields["name"], font(cjk_bold, 62), anchor="ra")
        line(width - 60, 135, fields["zhic"], font(cjk, 28), anchor="ra")
        line(width - 60, 190, fields["dwmc"], font(cjk, 32), anchor="ra")
        y = 260
        step = min(36, (height - 30 - y) // max(1, len(contacts)))
        for i, (_, text) in enumerate(contacts):
            line(width - 60, y + i * step, text, font(cjk, min(24, step - 8)), anchor="ra")
    return card


def desk(r, size):
    w, h = size
    base = np.array(r.choice([(120, 90, 60), (150, 150, 150), (80, 70, 60), (170, 160, 140),
                              (60, 80, 100)]), dtype=np.float32)
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    grain = 12 * np.sin(x / r.uniform(7, 25) + np.sin(y / r.uniform(40, 90)) * 3)
    img = base[None, None, :] + grain[..., None] + np.random.normal(0, 6, (h, w, 1))
    return np.clip(img, 0, 255)


def perspective_coeffs(src, dst):
    """Coefficients for PIL's PERSPECTIVE transform mapping dst points back to src."""
    a = []
    for (xs, ys), (xd, yd) in zip(src, dst):
        a.append([xd, yd, 1, 0, 0, 0, -xs * xd, -xs * yd])
        a.append([0, 0, 0, xd, yd, 1, -ys * xd, -ys * yd])
    b = [c for p in src for c in p]
    return np.linalg.solve(np.array(a, dtype=np.float64), np.array(b, dtype=np.float64))


FACE_FIELDS = ["dwmc", "name", "zhic", "dwdz", "bgdh", "bgcz", "yddh", "yzbm", "oicq", "qtqq"]


def draw_faces(renderer, field_sets):
    """Our own card face, drawn by the program from the fields."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "faces.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(field_sets, f, ensure_ascii=False)
        subprocess.run([renderer, path, tmp], check=True, stderr=subprocess.DEVNULL)
        faces = []
        for i in range(len(field_sets)):
            with Image.open(os.path.join(tmp, f"face{i + 1:02d}.png")) as im:
                # The size of the other cards, so that the photograph holds all of it.
                w = 1050
                faces.append(im.convert("RGB").resize((w, round(im.height * w / im.width)),
                                                      Image.LANCZOS))
        return faces


def photograph(card, r, size=(1600, 1200)):
    w, h = size
    cw, ch = card.size
    scale = r.uniform(1.05, 1.35)
    angle = math.radians(r.uniform(-9, 9))
    cx, cy = w / 2 + r.uniform(-80, 80), h / 2 + r.uniform(-60, 60)
    corners = []
    for (px, py) in [(-cw / 2, -ch / 2), (cw / 2, -ch / 2), (cw / 2, ch / 2), (-cw / 2, ch / 2)]:
        px, py = px * scale, py * scale
        qx = cx + px * math.cos(angle) - py * math.sin(angle)
        qy = cy + px * math.sin(angle) + py * math.cos(angle)
        corners.append((qx + r.uniform(-35, 35), qy + r.uniform(-25, 25)))
    coeffs = perspective_coeffs([(0, 0), (cw, 0), (cw, ch), (0, ch)], corners)
    warped = card.transform(size, Image.PERSPECTIVE, tuple(coeffs), Image.BICUBIC)
    mask = Image.new("L", card.size, 255).transform(size, Image.PERSPECTIVE, tuple(coeffs),
                                                     Image.BICUBIC)
    # A soft shadow under the card.
    shadow = mask.filter(ImageFilter.GaussianBlur(18))
    background = desk(r, size)
    s = np.asarray(shadow, dtype=np.float32)[..., None] / 255
    off = np.roll(np.roll(s, 14, axis=0), 10, axis=1)
    background *= 1 - 0.45 * off
    m = np.asarray(mask, dtype=np.float32)[..., None] / 255
    img = background * (1 - m) + np.asarray(warped, dtype=np.float32) * m
    # Uneven light: a gradient from one side, sometimes the shade of a hand or phone.
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    a = r.uniform(0, 2 * math.pi)
    grad = (np.cos(a) * (x - w / 2) + np.sin(a) * (y - h / 2)) / max(w, h)
    light = 1 + r.uniform(0.15, 0.35) * grad
    if r.random() < 0.4:
        sx, sy, rad = r.uniform(0, w), r.uniform(0, h), r.uniform(250, 600)
        light *= 1 - 0.25 * np.exp(-((x - sx) ** 2 + (y - sy) ** 2) / (2 * rad ** 2))
    img = img * light[..., None]
    img += np.random.normal(0, r.uniform(2, 7), img.shape)
    photo = Image.fromarray(np.clip(img, 0, 255).astype(np.uint8))
    photo = photo.filter(ImageFilter.GaussianBlur(r.uniform(0.4, 1.3)))
    return photo, corners


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out", nargs="?", default=os.path.dirname(os.path.abspath(__file__)))
    p.add_argument("--count", type=int, default=12)
    p.add_argument("--seed", type=int, default=15)
    p.add_argument("--faces", type=int, default=0)
    p.add_argument("--renderer")
    args = p.parse_args()
    r = random.Random(args.seed)
    np.random.seed(args.seed)
    layouts = ["centred", "left", "bilingual", "right"]
    faces = ["hei", "song", "ming", "kai"]
    label_styles = ["chinese", "english", "letters", "none"]
    truth = {}
    for i in range(args.count):
        fields, english = make_fields(r)
        layout = layouts[i % len(layouts)]
        face = faces[(i // len(layouts) + i) % len(faces)]
        labels = label_styles[(i + i // 4) % len(label_styles)]
        dark = i % 6 == 5
        card = draw_card(fields, english, r, layout, face, labels, dark)
        photo, corners = photograph(card, r)
        name = f"card{i + 1:02d}.jpg"
        photo.save(os.path.join(args.out, name), quality=r.randint(60, 85))
        truth[name] = {"fields": fields, "layout": layout, "face": face, "labels": labels,
                       "dark": dark, "corners": [[round(x), round(y)] for x, y in corners]}
    if args.faces:
        field_sets = []
        for i in range(args.faces):
            fields, _ = make_fields(r)
            field_sets.append({k: v for k, v in fields.items() if k in FACE_FIELDS})
        for i, (fields, face) in enumerate(zip(field_sets, draw_faces(args.renderer, field_sets))):
            photo, corners = photograph(face, r)
            name = f"face{i + 1:02d}.jpg"
            photo.save(os.path.join(args.out, name), quality=r.randint(60, 85))
            truth[name] = {"fields": fields, "layout": "own card face", "face": "song",
                           "labels": "own", "dark": False,
                           "corners": [[round(x), round(y)] for x, y in corners]}
    with open(os.path.join(args.out, "truth.json"), "w", encoding="utf-8") as f:
        json.dump(truth, f, ensure_ascii=False, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
