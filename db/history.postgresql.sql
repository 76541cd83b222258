-- Card history: the earlier version of every card a write changes or deletes, written by
-- triggers in the same transaction as the change, whichever program writes the card file.
-- kind: changed, deleted, replaced (by an import), merged, restored. A writer that does more
-- than a plain save names its kind and its action (mp_action) for the transaction; a write
-- that names none is "changed" or "deleted".
-- PostgreSQL: the writer sets fhl.kind and fhl.action with set_config(…, true), which
-- last until the end of its transaction; current_user is the database user who wrote.

CREATE TABLE mp_action (
    id BIGSERIAL PRIMARY KEY,
    kind VARCHAR(10) NOT NULL,
    done_at VARCHAR(19) NOT NULL,
    done_by VARCHAR(63),
    note VARCHAR(80)
);

CREATE TABLE mp_history (
    hid BIGSERIAL PRIMARY KEY,
    changed_at VARCHAR(19) NOT NULL,
    changed_by VARCHAR(63),
    kind VARCHAR(10) NOT NULL,
    action BIGINT,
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

CREATE INDEX mp_history_code ON mp_history (code, hid);
CREATE INDEX mp_history_action ON mp_history (action);

CREATE FUNCTION mp_keep_history() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO mp_history (changed_at, changed_by, kind, action,
        code, dwmc, name, zhic, dwdz, bgdh, bgcz, yddh, chuj, yzbm, mail, oicq, zhuy, khyh,
        yhzh, jyfw, zycp, hyfl, dwpy, xmpy, xsbh, jtdh, qtdh, qtqq)
    VALUES (to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'), current_user,
            COALESCE(NULLIF(current_setting('fhl.kind', true), ''),
                     CASE TG_OP WHEN 'DELETE' THEN 'deleted' ELSE 'changed' END),
            NULLIF(current_setting('fhl.action', true), '')::bigint,
            OLD.code, OLD.dwmc, OLD.name, OLD.zhic, OLD.dwdz, OLD.bgdh, OLD.bgcz, OLD.yddh,
            OLD.chuj, OLD.yzbm, OLD.mail, OLD.oicq, OLD.zhuy, OLD.khyh, OLD.yhzh, OLD.jyfw,
            OLD.zycp, OLD.hyfl, OLD.dwpy, OLD.xmpy, OLD.xsbh, OLD.jtdh, OLD.qtdh, OLD.qtqq);
    RETURN NULL;
END
$$;

CREATE TRIGGER mp_history AFTER UPDATE OR DELETE ON mp
    FOR EACH ROW EXECUTE FUNCTION mp_keep_history();
