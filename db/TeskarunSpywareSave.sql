-- The spyware removal backups db\TeskarunSpywareSave.xdb as installed: nothing removed yet. The
-- definitions are the ones the spyware window makes when a table is missing.
CREATE TABLE spyware_backup(idx INTEGER PRIMARY KEY, time VARCHAR(19) NOT NULL, spyware_name VARCHAR(30) NOT NULL);
CREATE TABLE spyware_file(file_idx INTEGER PRIMARY KEY, idx INTEGER NOT NULL, old_path VARCHAR(260) NOT NULL, cur_path VARCHAR(260) NOT NULL);
CREATE TABLE spyware_dir(file_idx INTEGER PRIMARY KEY, idx INTEGER NOT NULL, path VARCHAR(260) NOT NULL);
CREATE TABLE spyware_registry(reg_idx INTEGER PRIMARY KEY, idx INTEGER NOT NULL, root INTEGER NOT NULL, subkey VARCHAR(260) NOT NULL);
CREATE TABLE registry_regvalue(reg_idx INTEGER NOT NULL, name VARCHAR(260) NOT NULL, type INTEGER NOT NULL, value VARCHAR(260));
