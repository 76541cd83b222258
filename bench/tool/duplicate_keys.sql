-- The shell's peer of fenghelu-cli duplicates: the groups of the exact keys, without the
-- normalising of numbers, addresses, names and companies that ours does.
SELECT yddh, count(*) FROM mp WHERE yddh <> '' GROUP BY yddh HAVING count(*) > 1;
SELECT mail, count(*) FROM mp WHERE mail <> '' GROUP BY mail HAVING count(*) > 1;
SELECT name, bgdh, count(*) FROM mp WHERE name <> '' AND bgdh <> '' GROUP BY name, bgdh HAVING count(*) > 1;
SELECT name, dwmc, count(*) FROM mp WHERE name <> '' AND dwmc <> '' GROUP BY name, dwmc HAVING count(*) > 1;
