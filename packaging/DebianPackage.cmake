# The Debian package of the install rules above: cpack -G DEB (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ardvik-suite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ARDVIK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by Qt at run time, so no library link shows them: the screen plugins (xcb) and the Russian
# texts of Qt's standard dialogs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, libqt6sql6-sqlite, libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configurator and measurement register for Ardvik, Tarvo and Movena analysers")
# The command-line tool is described once it is part of the build.
set(cli_en "")
set(cli_ru "")
if(TARGET ardvik-cli)
  set(cli_en " - ardvik-cli, work with an analyser from the command line, for scripts.\n")
  set(cli_ru " - ardvik-cli, работа с анализатором из командной строки, для сценариев.\n")
endif()
set(CPACK_PACKAGE_DESCRIPTION [=[
Programs for the operators of Ardvik, Tarvo and Movena laboratory analysers,
connected to the computer by a serial line:
 - ConfigArdvik, the configurator: identifies an analyser, reads and writes its
   print template, external indicators, tables of the last measurements and
   the notepad, saves and loads full snapshots of its memory, sets its clock;
 - Tarvo2, the measurement register: polls a Tarvo-2 analyser, keeps the
   journal of its measurements, saves and prints it;
 - ardvik-emulator, an analyser on a pseudo-terminal, to try the programs and
   to train without an analyser;
 - ardvik-linkcheck, one exchange with an analyser, to check a cable or a port.
@cli_en@A user must be in the dialout group to open a serial port.
.
Программы для операторов лабораторных анализаторов Ардвик, Тарво и Мовена,
подключённых к компьютеру по последовательной линии:
 - ConfigArdvik, конфигуратор: определяет анализатор, читает и записывает его
   шаблон печати, внешнюю индикацию, таблицы последних измерений и блокнот,
   сохраняет и загружает полные снимки памяти, устанавливает часы;
 - Tarvo2, регистрация измерений: опрашивает анализатор Тарво-2, ведёт журнал
   измерений, сохраняет и печатает его;
 - ardvik-emulator, анализатор на псевдотерминале: попробовать программы и
   поучиться без анализатора;
 - ardvik-linkcheck, один обмен с анализатором: проверка кабеля или порта.
@cli_ru@Чтобы открыть последовательный порт, пользователь должен состоять в группе
dialout.]=])
string(CONFIGURE "${CPACK_PACKAGE_DESCRIPTION}" CPACK_PACKAGE_DESCRIPTION @ONLY)
include(CPack)
