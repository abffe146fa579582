-- The configuration database db\TeskarunConf.xdb as installed: the option flags and the migration
-- marker (config), the scan schedule the agent reads (scan_schedule, empty: no schedule set), the
-- update history shown on the first page (sysupdate) and the record of the migration.

-- Rows in ascending conf_no: every row but 100 is the next entry of the option flag table (the
-- characters of env.conf's INIT): real-time protection on, the agent's tray switch on, the agent
-- starts with Windows. Row 100 is the marker: the layout is current, no migration is due.
CREATE TABLE config(conf_no INTEGER PRIMARY KEY, conf_value INTEGER NOT NULL);
INSERT INTO config (conf_no, conf_value) VALUES(1, 1);
INSERT INTO config (conf_no, conf_value) VALUES(2, 0);
INSERT INTO config (conf_no, conf_value) VALUES(3, 1);
INSERT INTO config (conf_no, conf_value) VALUES(4, 0);
INSERT INTO config (conf_no, conf_value) VALUES(5, 1);
INSERT INTO config (conf_no, conf_value) VALUES(6, 0);
INSERT INTO config (conf_no, conf_value) VALUES(7, 0);
INSERT INTO config (conf_no, conf_value) VALUES(8, 0);
INSERT INTO config (conf_no, conf_value) VALUES(100, 1);

CREATE TABLE scan_schedule(month_flag INTEGER NOT NULL, week_flag INTEGER NOT NULL, day_flag INTEGER NOT NULL, arg INTEGER NOT NULL, time VARCHAR(4) NOT NULL);

-- The same definitions as the migration's (conf_migration_texts.txt), so an installed database and
-- a migrated one are alike. up_no is unique: writers take the largest present plus one.
CREATE TABLE healed_history(heal_no INTEGER NOT NULL, heal_kind INTEGER NOT NULL, heal_time VARCHAR(19) NOT NULL);
INSERT INTO healed_history VALUES(8431, -1, '2005-10-04 13:50:00');

CREATE TABLE sysupdate(up_no INTEGER PRIMARY KEY, up_date VARCHAR(20), up_file VARCHAR(260), up_comment VARCHAR(260), up_version VARCHAR(30));
INSERT INTO sysupdate VALUES(1, '2024-03-04', 'tunedesk.exe', '프로그램 설치', '1.0.0.1');
INSERT INTO sysupdate VALUES(2, '2024-03-04', 'TeskarunAV01.xdb', '바이러스 엔진 및 패턴 설치', '24.03.04');
INSERT INTO sysupdate VALUES(3, '2024-03-04', 'Teskarun01.xdb', '스파이웨어 패턴 설치', '24.03.04');
INSERT INTO sysupdate VALUES(4, '2024-04-15', 'TeskarunStartProg.xdb', '시작 프로그램 평가 목록 갱신', '24.04.15');
INSERT INTO sysupdate VALUES(5, '2024-05-20', 'sentinel.exe', '실시간 감시 안정성 개선', '1.0.0.3');
INSERT INTO sysupdate VALUES(6, '2024-05-20', 'TeskarunAV01.xdb', '바이러스 패턴 업데이트', '24.05.20');
