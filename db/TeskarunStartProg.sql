-- The startup-program ratings db\TeskarunStartProg.xdb: one row per program file name (upper case:
-- an executable or a Startup-folder shortcut). prog_level: 'D' switch off at start-up (update
-- checkers, quick launchers, messengers that start by themselves); 'U' never switched off (parts of
-- the system and of device drivers); 'K' keep, unless the program's path or missing version
-- information says otherwise. A name without a row is judged by those rules alone.
CREATE TABLE start_prog(prog_name VARCHAR(260) PRIMARY KEY, prog_level VARCHAR(1) NOT NULL);

-- Parts of the system and of device drivers.
INSERT INTO start_prog VALUES('CTFMON.EXE', 'U');
INSERT INTO start_prog VALUES('IMJPMIG.EXE', 'U');
INSERT INTO start_prog VALUES('IGFXTRAY.EXE', 'U');
INSERT INTO start_prog VALUES('HKCMD.EXE', 'U');
INSERT INTO start_prog VALUES('IGFXPERS.EXE', 'U');
INSERT INTO start_prog VALUES('RTHDCPL.EXE', 'U');
INSERT INTO start_prog VALUES('RAVCPL64.EXE', 'U');
INSERT INTO start_prog VALUES('SYNTPENH.EXE', 'U');
INSERT INTO start_prog VALUES('SOUNDMAN.EXE', 'U');
INSERT INTO start_prog VALUES('NVTRAY.EXE', 'K');
INSERT INTO start_prog VALUES('ATIPTAXX.EXE', 'K');
INSERT INTO start_prog VALUES('SMAX4PNP.EXE', 'K');
INSERT INTO start_prog VALUES('WINDOWSDEFENDER.EXE', 'U');
INSERT INTO start_prog VALUES('MSASCUI.EXE', 'U');
INSERT INTO start_prog VALUES('SECURITYHEALTHSYSTRAY.EXE', 'U');

-- Useful at start-up.
INSERT INTO start_prog VALUES('ONEDRIVE.EXE', 'K');
INSERT INTO start_prog VALUES('DROPBOX.EXE', 'K');
INSERT INTO start_prog VALUES('HANGULIME.EXE', 'K');

-- Update checkers, schedulers and quick launchers: not needed at start-up.
INSERT INTO start_prog VALUES('JUSCHED.EXE', 'D');
INSERT INTO start_prog VALUES('JAVAUPDATESCHED.EXE', 'D');
INSERT INTO start_prog VALUES('QTTASK.EXE', 'D');
INSERT INTO start_prog VALUES('REALSCHED.EXE', 'D');
INSERT INTO start_prog VALUES('ITUNESHELPER.EXE', 'D');
INSERT INTO start_prog VALUES('IPODSERVICE.EXE', 'D');
INSERT INTO start_prog VALUES('ADOBEARM.EXE', 'D');
INSERT INTO start_prog VALUES('ADOBE_UPDATER.EXE', 'D');
INSERT INTO start_prog VALUES('ACROTRAY.EXE', 'D');
INSERT INTO start_prog VALUES('RDRCEF.EXE', 'D');
INSERT INTO start_prog VALUES('GOOGLEUPDATE.EXE', 'D');
INSERT INTO start_prog VALUES('GOOGLETOOLBARNOTIFIER.EXE', 'D');
INSERT INTO start_prog VALUES('NEROCHECK.EXE', 'D');
INSERT INTO start_prog VALUES('WINAMPA.EXE', 'D');
INSERT INTO start_prog VALUES('OSA.EXE', 'D');
INSERT INTO start_prog VALUES('OSA9.EXE', 'D');
INSERT INTO start_prog VALUES('FINDFAST.EXE', 'D');
INSERT INTO start_prog VALUES('DIRECTCD.EXE', 'D');
INSERT INTO start_prog VALUES('DAP.EXE', 'D');
INSERT INTO start_prog VALUES('SUNJAVAUPDATESCHED.EXE', 'D');
INSERT INTO start_prog VALUES('STEAM.EXE', 'D');
INSERT INTO start_prog VALUES('SPOTIFYWEBHELPER.EXE', 'D');
INSERT INTO start_prog VALUES('UTORRENT.EXE', 'D');

-- Messengers that start by themselves.
INSERT INTO start_prog VALUES('MSMSGS.EXE', 'D');
INSERT INTO start_prog VALUES('MSNMSGR.EXE', 'D');
INSERT INTO start_prog VALUES('SKYPE.EXE', 'D');
INSERT INTO start_prog VALUES('NATEONMAIN.EXE', 'D');
INSERT INTO start_prog VALUES('KAKAOTALK.EXE', 'D');

-- Startup-folder shortcuts.
INSERT INTO start_prog VALUES('ADOBE GAMMA LOADER.LNK', 'D');
INSERT INTO start_prog VALUES('MICROSOFT OFFICE.LNK', 'D');
INSERT INTO start_prog VALUES('OFFICE STARTUP.LNK', 'D');
INSERT INTO start_prog VALUES('OPENOFFICE.ORG 2.0.LNK', 'D');
INSERT INTO start_prog VALUES('QUICKTIME.LNK', 'D');
INSERT INTO start_prog VALUES('ADOBE READER SPEED LAUNCH.LNK', 'D');
INSERT INTO start_prog VALUES('HANGUL IME.LNK', 'K');
