-- A card's further data (mp_more) and its place in the history: a kept version carries the
-- further data the card had then (more, more_uid), so that a restore brings it back.
-- A change of the further data alone is a version too. A writer that changes a card and its
-- further data in one transaction writes the further data first: the first of the two
-- changes keeps the version from before the transaction, the second adds none (more_tx
-- names the transaction that kept a version for a change of the further data).
-- A deleted card takes its further data along; the history keeps it.

CREATE TABLE IF NOT EXISTS mp_more (
    code VARCHAR(8) NOT NULL PRIMARY KEY,
    uid VARCHAR(80),
    data TEXT
);

CREATE INDEX IF NOT EXISTS mp_more_uid ON mp_more (uid);

ALTER TABLE mp_history ADD COLUMN more TEXT;

ALTER TABLE mp_history ADD COLUMN more_uid VARCHAR(80);

ALTER TABLE mp_history ADD COLUMN more_tx BIGINT;

-- Whether this transaction kept a version of the card already.
CREATE FUNCTION mp_kept_now(card VARCHAR) RETURNS boolean LANGUAGE sql STABLE AS $$
    SELECT EXISTS (SELECT 1 FROM mp_history WHERE code = card AND more_tx = txid_current())
$$;

CREATE OR REPLACE FUNCTION mp_keep_history() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF NOT mp_kept_now(OLD.code) THEN
        INSERT INTO mp_history (
        changed_at, changed_by, kind, action, code, dwmc, name, zhic, dwdz, bgdh, bgcz, yddh,
        chuj, yzbm, mail, oicq, zhuy, khyh, yhzh, jyfw, zycp, hyfl, dwpy, xmpy, xsbh, jtdh,
        qtdh, qtqq, more, more_uid)
        SELECT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'), current_user,
               COALESCE(NULLIF(current_setting('fhl.kind', true), ''),
                        CASE TG_OP WHEN 'DELETE' THEN 'deleted' ELSE 'changed' END),
               NULLIF(current_setting('fhl.action', true), '')::bigint,
            OLD.code, OLD.dwmc, OLD.name, OLD.zhic, OLD.dwdz, OLD.bgdh, OLD.bgcz, OLD.yddh,
            OLD.chuj, OLD.yzbm, OLD.mail, OLD.oicq, OLD.zhuy, OLD.khyh, OLD.yhzh, OLD.jyfw,
            OLD.zycp, OLD.hyfl, OLD.dwpy, OLD.xmpy, OLD.xsbh, OLD.jtdh, OLD.qtdh, OLD.qtqq,
               (SELECT data FROM mp_more WHERE code = OLD.code),
               (SELECT uid FROM mp_more WHERE code = OLD.code);
    END IF;
    IF TG_OP = 'DELETE' THEN
        DELETE FROM mp_more WHERE code = OLD.code;
    ELSIF NEW.code <> OLD.code THEN
        UPDATE mp_more SET code = NEW.code WHERE code = OLD.code;
    END IF;
    RETURN NULL;
END
$$;

CREATE FUNCTION mp_keep_more() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    card VARCHAR(8);
    was TEXT;
    was_uid VARCHAR(80);
BEGIN
    IF TG_OP = 'INSERT' THEN
        card := NEW.code;
        IF NEW.data IS NULL THEN
            RETURN NULL;
        END IF;
    ELSE
        card := OLD.code;
        was := OLD.data;
        was_uid := OLD.uid;
        IF TG_OP = 'UPDATE' AND OLD.data IS NOT DISTINCT FROM NEW.data THEN
            RETURN NULL;
        END IF;
        IF TG_OP = 'DELETE' AND OLD.data IS NULL THEN
            RETURN NULL;
        END IF;
    END IF;
    IF mp_kept_now(card) THEN
        RETURN NULL;
    END IF;
    INSERT INTO mp_history (
        changed_at, changed_by, kind, action, code, dwmc, name, zhic, dwdz, bgdh, bgcz, yddh,
        chuj, yzbm, mail, oicq, zhuy, khyh, yhzh, jyfw, zycp, hyfl, dwpy, xmpy, xsbh, jtdh,
        qtdh, qtqq, more, more_uid, more_tx)
    SELECT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'), current_user,
           COALESCE(NULLIF(current_setting('fhl.kind', true), ''), 'changed'),
           NULLIF(current_setting('fhl.action', true), '')::bigint,
           c.code, c.dwmc, c.name, c.zhic, c.dwdz, c.bgdh, c.bgcz, c.yddh, c.chuj, c.yzbm,
           c.mail, c.oicq, c.zhuy, c.khyh, c.yhzh, c.jyfw, c.zycp, c.hyfl, c.dwpy, c.xmpy,
           c.xsbh, c.jtdh, c.qtdh, c.qtqq,
           was, was_uid, txid_current()
    FROM mp c WHERE c.code = card;
    RETURN NULL;
END
$$;

CREATE TRIGGER mp_more_history AFTER INSERT OR UPDATE OR DELETE ON mp_more
    FOR EACH ROW EXECUTE FUNCTION mp_keep_more();
