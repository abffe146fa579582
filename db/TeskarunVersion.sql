-- The version database db\TeskarunVersion.xdb as installed: one row per file of the installation,
-- compared by the updater with the server's version list (a file is fetched again when its fver,
-- fdate or fsize differs). fname is relative to InstallDir, or to InstallDir\db for ftype 'DB'.
CREATE TABLE version_info(fname VARCHAR(260) NOT NULL, fsize INTEGER NOT NULL, fdate VARCHAR(20) NOT NULL, fver VARCHAR(30) NOT NULL, ftype VARCHAR(4) NOT NULL, fmd5 VARCHAR(32), furl VARCHAR(260) NOT NULL, fcmd VARCHAR(260), fcomment VARCHAR(260));

INSERT INTO version_info VALUES('tunedesk.exe', 1843200, '2024-03-04', '1.0.0.1', 'FILE', '', 'http://update.teskarun.example/update/files/tunedesk.exe', '', '통합 보안 센터');
INSERT INTO version_info VALUES('sentinel.exe', 622592, '2024-05-20', '1.0.0.3', 'FILE', '', 'http://update.teskarun.example/update/files/sentinel.exe', 'RESTART', '실시간 감시 에이전트');
INSERT INTO version_info VALUES('refresher.exe', 413696, '2024-03-04', '1.0.0.1', 'FILE', '', 'http://update.teskarun.example/update/files/refresher.exe', '', '라이브 업데이트');
INSERT INTO version_info VALUES('herald.exe', 151552, '2024-03-04', '1.0.0.1', 'FILE', '', 'http://update.teskarun.example/update/files/herald.exe', '', '업데이트 알림');
INSERT INTO version_info VALUES('bootlist.exe', 331776, '2024-03-04', '1.0.0.1', 'FILE', '', 'http://update.teskarun.example/update/files/bootlist.exe', '', '시작 프로그램 관리');
INSERT INTO version_info VALUES('surveyor.exe', 299008, '2024-03-04', '1.0.0.1', 'FILE', '', 'http://update.teskarun.example/update/files/surveyor.exe', '', '원격 지원 요청');
INSERT INTO version_info VALUES('courier.exe', 204800, '2024-03-04', '1.0.0.1', 'FILE', '', 'http://update.teskarun.example/update/files/courier.exe', '', '고객 문의 메일');
INSERT INTO version_info VALUES('kor.dll', 2457600, '2024-03-04', '1.0.0.1', 'FILE', '', 'http://update.teskarun.example/update/files/kor.dll', '', '한국어 리소스');
INSERT INTO version_info VALUES('tray_kor.dll', 2457600, '2024-03-04', '1.0.0.1', 'FILE', '', 'http://update.teskarun.example/update/files/tray_kor.dll', '', '한국어 리소스 (에이전트)');
INSERT INTO version_info VALUES('TeskarunAV01.xdb', 24576, '2024-05-20', '24.05.20', 'DB', '', 'http://update.teskarun.example/update/db/TeskarunAV01.xdb', '', '바이러스 패턴');
INSERT INTO version_info VALUES('Teskarun01.xdb', 16384, '2024-03-04', '24.03.04', 'DB', '', 'http://update.teskarun.example/update/db/Teskarun01.xdb', '', '스파이웨어 패턴');
INSERT INTO version_info VALUES('TeskarunStartProg.xdb', 8192, '2024-04-15', '24.04.15', 'DB', '', 'http://update.teskarun.example/update/db/TeskarunStartProg.xdb', '', '시작 프로그램 평가 목록');
INSERT INTO version_info VALUES('TeskarunOpti.xdb', 8192, '2024-03-04', '24.03.04', 'DB', '', 'http://update.teskarun.example/update/db/TeskarunOpti.xdb', '', '최적화 규칙');
