-- The virus history db\TeskarunVirusSave.xdb as installed: no scan yet. Each idx is the largest
-- present plus one (a writer's sub-select gives NULL on an empty table, and the key then takes 1).
CREATE TABLE scan_history(idx INTEGER PRIMARY KEY, time VARCHAR(19) NOT NULL, type INTEGER NOT NULL, result INTEGER NOT NULL);
CREATE TABLE deleted_file(idx INTEGER PRIMARY KEY, history_idx INTEGER NOT NULL, virus_name VARCHAR(128) NOT NULL, old_path VARCHAR(260) NOT NULL, cur_path VARCHAR(260) NOT NULL);
-- The scan cache: files that were clean, with what they looked like then.
CREATE TABLE file_info(idx INTEGER PRIMARY KEY, path VARCHAR(260) NOT NULL, version VARCHAR(64), size INTEGER, lwrite_time VARCHAR(20));
