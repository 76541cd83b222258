-- Card history: the earlier version of every card a write changes or deletes, written by
-- triggers in the same transaction as the change, whichever program writes the card file.
-- kind: changed, deleted, replaced (by an import), merged, restored. A writer that does more
-- than a plain save names its kind and its action (mp_action) for the transaction; a write
-- that names none is "changed" or "deleted".
-- SQLite: the writer puts its kind into fhl_mark inside its transaction and empties it
-- again before COMMIT, so other writers never see it (SQLite has one writer at a time).

CREATE TABLE mp_action (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind VARCHAR(10) NOT NULL,
    done_at VARCHAR(19) NOT NULL,
    done_by VARCHAR(63),
    note VARCHAR(80)
);

CREATE TABLE fhl_mark (
    kind VARCHAR(10) NOT NULL,
    action INTEGER
);

CREATE TABLE mp_history (
    hid INTEGER PRIMARY KEY,
    changed_at VARCHAR(19) NOT NULL,
    changed_by VARCHAR(63),
    kind VARCHAR(10) NOT NULL,
    action INTEGER,
    code VARCHAR(8) NOT NULL,
    dwmc VARCHAR(80),
    name VARCHAR(40),
    zhic VARCHAR(20),
    dwdz VARCHAR(80),
    bgdh VARCHAR(30),
    bgcz VARCHAR(30),
    yddh VARCHAR(30),
    chuj VARCHAR(30),
    yzbm VARCHAR(10),
    mail VARCHAR(40),
    oicq VARCHAR(16),
    zhuy VARCHAR(30),
    khyh VARCHAR(80),
    yhzh VARCHAR(30),
    jyfw VARCHAR(200),
    zycp VARCHAR(200),
    hyfl VARCHAR(20),
    dwpy VARCHAR(40),
    xmpy VARCHAR(20),
    xsbh VARCHAR(2),
    jtdh VARCHAR(30),
    qtdh VARCHAR(30),
    qtqq VARCHAR(30)
);

CREATE INDEX mp_history_code ON mp_history (code);


CREATE TRIGGER mp_history_update AFTER UPDATE ON mp
BEGIN
    INSERT INTO mp_history (changed_at, changed_by, kind, action,
        code, dwmc, name, zhic, dwdz, bgdh, bgcz, yddh, chuj, yzbm, mail, oicq, zhuy, khyh,
        yhzh, jyfw, zycp, hyfl, dwpy, xmpy, xsbh, jtdh, qtdh, qtqq)
    VALUES (strftime('%Y-%m-%d %H:%M:%S', 'now'), NULL,
            COALESCE((SELECT kind FROM fhl_mark), 'changed'), (SELECT action FROM fhl_mark),
            OLD.code, OLD.dwmc, OLD.name, OLD.zhic, OLD.dwdz, OLD.bgdh, OLD.bgcz, OLD.yddh,
            OLD.chuj, OLD.yzbm, OLD.mail, OLD.oicq, OLD.zhuy, OLD.khyh, OLD.yhzh, OLD.jyfw,
            OLD.zycp, OLD.hyfl, OLD.dwpy, OLD.xmpy, OLD.xsbh, OLD.jtdh, OLD.qtdh, OLD.qtqq);
END;

CREATE TRIGGER mp_history_delete AFTER DELETE ON mp
BEGIN
    INSERT INTO mp_history (changed_at, changed_by, kind, action,
        code, dwmc, name, zhic, dwdz, bgdh, bgcz, yddh, chuj, yzbm, mail, oicq, zhuy, khyh,
        yhzh, jyfw, zycp, hyfl, dwpy, xmpy, xsbh, jtdh, qtdh, qtqq)
    VALUES (strftime('%Y-%m-%d %H:%M:%S', 'now'), NULL,
            COALESCE((SELECT kind FROM fhl_mark), 'deleted'), (SELECT action FROM fhl_mark),
            OLD.code, OLD.dwmc, OLD.name, OLD.zhic, OLD.dwdz, OLD.bgdh, OLD.bgcz, OLD.yddh,
            OLD.chuj, OLD.yzbm, OLD.mail, OLD.oicq, OLD.zhuy, OLD.khyh, OLD.yhzh, OLD.jyfw,
            OLD.zycp, OLD.hyfl, OLD.dwpy, OLD.xmpy, OLD.xsbh, OLD.jtdh, OLD.qtdh, OLD.qtqq);
END;
