-- A card's further data (mp_more) and its place in the history: a kept version carries the
-- further data the card had then (more, more_uid), so that a restore brings it back.
-- A change of the further data alone is a version too. A writer that changes a card and its
-- further data in one transaction writes the further data first: the first of the two
-- changes keeps the version from before the transaction, the second adds none (fhl_touched
-- lists the cards already kept in this transaction; its writer empties it before COMMIT).
-- A deleted card takes its further data along; the history keeps it.

CREATE TABLE IF NOT EXISTS mp_more (
    code VARCHAR(8) NOT NULL PRIMARY KEY,
    uid VARCHAR(80),
    data TEXT
);

CREATE INDEX IF NOT EXISTS mp_more_uid ON mp_more (uid);

ALTER TABLE mp_history ADD COLUMN more TEXT;

ALTER TABLE mp_history ADD COLUMN more_uid VARCHAR(80);

-- Unused here; the server's history has it, and a copy of the server keeps every column.
ALTER TABLE mp_history ADD COLUMN more_tx BIGINT;

CREATE TABLE fhl_touched (
    code VARCHAR(8) NOT NULL PRIMARY KEY
);

DROP TRIGGER mp_history_update;

DROP TRIGGER mp_history_delete;

CREATE TRIGGER mp_history_update AFTER UPDATE ON mp
BEGIN
    INSERT INTO mp_history (
        changed_at, changed_by, kind, action, code, dwmc, name, zhic, dwdz, bgdh, bgcz, yddh,
        chuj, yzbm, mail, oicq, zhuy, khyh, yhzh, jyfw, zycp, hyfl, dwpy, xmpy, xsbh, jtdh,
        qtdh, qtqq, more, more_uid)
    SELECT strftime('%Y-%m-%d %H:%M:%S', 'now'), NULL,
           COALESCE((SELECT kind FROM fhl_mark), 'changed'), (SELECT action FROM fhl_mark),
            OLD.code, OLD.dwmc, OLD.name, OLD.zhic, OLD.dwdz, OLD.bgdh, OLD.bgcz, OLD.yddh,
            OLD.chuj, OLD.yzbm, OLD.mail, OLD.oicq, OLD.zhuy, OLD.khyh, OLD.yhzh, OLD.jyfw,
            OLD.zycp, OLD.hyfl, OLD.dwpy, OLD.xmpy, OLD.xsbh, OLD.jtdh, OLD.qtdh, OLD.qtqq,
           (SELECT data FROM mp_more WHERE code = OLD.code),
           (SELECT uid FROM mp_more WHERE code = OLD.code)
    WHERE NOT EXISTS (SELECT 1 FROM fhl_touched WHERE code = OLD.code);
    UPDATE mp_more SET code = NEW.code WHERE code = OLD.code AND NEW.code <> OLD.code;
END;

CREATE TRIGGER mp_history_delete AFTER DELETE ON mp
BEGIN
    INSERT INTO mp_history (
        changed_at, changed_by, kind, action, code, dwmc, name, zhic, dwdz, bgdh, bgcz, yddh,
        chuj, yzbm, mail, oicq, zhuy, khyh, yhzh, jyfw, zycp, hyfl, dwpy, xmpy, xsbh, jtdh,
        qtdh, qtqq, more, more_uid)
    SELECT strftime('%Y-%m-%d %H:%M:%S', 'now'), NULL,
           COALESCE((SELECT kind FROM fhl_mark), 'deleted'), (SELECT action FROM fhl_mark),
            OLD.code, OLD.dwmc, OLD.name, OLD.zhic, OLD.dwdz, OLD.bgdh, OLD.bgcz, OLD.yddh,
            OLD.chuj, OLD.yzbm, OLD.mail, OLD.oicq, OLD.zhuy, OLD.khyh, OLD.yhzh, OLD.jyfw,
            OLD.zycp, OLD.hyfl, OLD.dwpy, OLD.xmpy, OLD.xsbh, OLD.jtdh, OLD.qtdh, OLD.qtqq,
           (SELECT data FROM mp_more WHERE code = OLD.code),
           (SELECT uid FROM mp_more WHERE code = OLD.code)
    WHERE NOT EXISTS (SELECT 1 FROM fhl_touched WHERE code = OLD.code);
    DELETE FROM mp_more WHERE code = OLD.code;
END;

CREATE TRIGGER mp_more_insert AFTER INSERT ON mp_more
WHEN NEW.data IS NOT NULL
BEGIN
    INSERT INTO mp_history (
        changed_at, changed_by, kind, action, code, dwmc, name, zhic, dwdz, bgdh, bgcz, yddh,
        chuj, yzbm, mail, oicq, zhuy, khyh, yhzh, jyfw, zycp, hyfl, dwpy, xmpy, xsbh, jtdh,
        qtdh, qtqq, more, more_uid)
    SELECT strftime('%Y-%m-%d %H:%M:%S', 'now'), NULL,
           COALESCE((SELECT kind FROM fhl_mark), 'changed'), (SELECT action FROM fhl_mark),
           c.code, c.dwmc, c.name, c.zhic, c.dwdz, c.bgdh, c.bgcz, c.yddh, c.chuj, c.yzbm,
           c.mail, c.oicq, c.zhuy, c.khyh, c.yhzh, c.jyfw, c.zycp, c.hyfl, c.dwpy, c.xmpy,
           c.xsbh, c.jtdh, c.qtdh, c.qtqq,
           NULL, NULL
    FROM mp c
    WHERE c.code = NEW.code
      AND NOT EXISTS (SELECT 1 FROM fhl_touched WHERE code = NEW.code);
    INSERT INTO fhl_touched (code)
    SELECT code FROM mp WHERE code = NEW.code
      AND NOT EXISTS (SELECT 1 FROM fhl_touched WHERE code = NEW.code);
END;

CREATE TRIGGER mp_more_update AFTER UPDATE ON mp_more
WHEN OLD.data IS NOT NEW.data
BEGIN
    INSERT INTO mp_history (
        changed_at, changed_by, kind, action, code, dwmc, name, zhic, dwdz, bgdh, bgcz, yddh,
        chuj, yzbm, mail, oicq, zhuy, khyh, yhzh, jyfw, zycp, hyfl, dwpy, xmpy, xsbh, jtdh,
        qtdh, qtqq, more, more_uid)
    SELECT strftime('%Y-%m-%d %H:%M:%S', 'now'), NULL,
           COALESCE((SELECT kind FROM fhl_mark), 'changed'), (SELECT action FROM fhl_mark),
           c.code, c.dwmc, c.name, c.zhic, c.dwdz, c.bgdh, c.bgcz, c.yddh, c.chuj, c.yzbm,
           c.mail, c.oicq, c.zhuy, c.khyh, c.yhzh, c.jyfw, c.zycp, c.hyfl, c.dwpy, c.xmpy,
           c.xsbh, c.jtdh, c.qtdh, c.qtqq,
           OLD.data, OLD.uid
    FROM mp c
    WHERE c.code = OLD.code
      AND NOT EXISTS (SELECT 1 FROM fhl_touched WHERE code = OLD.code);
    INSERT INTO fhl_touched (code)
    SELECT code FROM mp WHERE code = OLD.code
      AND NOT EXISTS (SELECT 1 FROM fhl_touched WHERE code = OLD.code);
END;

CREATE TRIGGER mp_more_delete AFTER DELETE ON mp_more
WHEN OLD.data IS NOT NULL
BEGIN
    INSERT INTO mp_history (
        changed_at, changed_by, kind, action, code, dwmc, name, zhic, dwdz, bgdh, bgcz, yddh,
        chuj, yzbm, mail, oicq, zhuy, khyh, yhzh, jyfw, zycp, hyfl, dwpy, xmpy, xsbh, jtdh,
        qtdh, qtqq, more, more_uid)
    SELECT strftime('%Y-%m-%d %H:%M:%S', 'now'), NULL,
           COALESCE((SELECT kind FROM fhl_mark), 'changed'), (SELECT action FROM fhl_mark),
           c.code, c.dwmc, c.name, c.zhic, c.dwdz, c.bgdh, c.bgcz, c.yddh, c.chuj, c.yzbm,
           c.mail, c.oicq, c.zhuy, c.khyh, c.yhzh, c.jyfw, c.zycp, c.hyfl, c.dwpy, c.xmpy,
           c.xsbh, c.jtdh, c.qtdh, c.qtqq,
           OLD.data, OLD.uid
    FROM mp c
    WHERE c.code = OLD.code
      AND NOT EXISTS (SELECT 1 FROM fhl_touched WHERE code = OLD.code);
    INSERT INTO fhl_touched (code)
    SELECT code FROM mp WHERE code = OLD.code
      AND NOT EXISTS (SELECT 1 FROM fhl_touched WHERE code = OLD.code);
END;
