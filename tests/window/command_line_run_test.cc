// Runs the built corvane program with a database on its command line: it must compile
// the file with its window up and end by itself.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

class CommandLineRunTest : public QObject {
  Q_OBJECT

 private slots:
  void runsJobAndExits_data();
  void runsJobAndExits();
  void jobThatAcceptsNoRecordWaitsForItsBox();
};

void CommandLineRunTest::runsJobAndExits_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QStringList>("switches");
  QTest::addColumn<QByteArray>("log_line");

  QTest::newRow("no switch") << "db.txt" << QStringList{}
                             << QByteArray("Compiled for version 3 database without encryption.");
  QTest::newRow("switches without spaces")
      << "db.txt" << QStringList{"-3/n"}
      << QByteArray("Compiled for version 3 database without encryption.");
  QTest::newRow("version 1") << "db.txt" << QStringList{"/1"}
                             << QByteArray("Compiled for version 1 database without encryption.");
  // The one argument that is not a switch is the path, whatever it holds.
  QTest::newRow("a switch word in the path")
      << "list -1 \"old\".txt" << QStringList{}
      << QByteArray("Compiled for version 3 database without encryption.");
}

void CommandLineRunTest::runsJobAndExits() {
  QFETCH(QString, name);
  QFETCH(QStringList, switches);
  QFETCH(QByteArray, log_line);
  QTemporaryDir dir;
  const QString input = dir.filePath(name);
  {
    QFile file(input);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("12345;Soup\r\n67890;Tea\r\nSoup\r\n");
  }
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(CORVANE_BINARY, QStringList{input} + switches);

  // A generous bound: a program that waits for the user instead of ending never exits.
  const bool finished = program.waitForFinished(120000);
  if (!finished) program.kill();
  QVERIFY(finished);
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), 0);
  QVERIFY(QFile::exists(dir.filePath("BARCODES.DAT")));
  QFile log(dir.filePath("ERRORS.LOG"));
  QVERIFY(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  QVERIFY(text.contains(log_line));
  QVERIFY(text.startsWith("File: " + QFile::encodeName(input) + "\r\n"));
  QVERIFY(text.contains("3 records processed; 1 records omitted due to errors."));
}

// A job that accepts no record says why in a box that waits for OK (the window's test
// confirms it and finds exit status 2): the program is still there a while later, and
// no database was written.
void CommandLineRunTest::jobThatAcceptsNoRecordWaitsForItsBox() {
  QTemporaryDir dir;
  const QString input = dir.filePath("db.txt");
  {
    QFile file(input);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Soup\r\n");
  }
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(CORVANE_BINARY, QStringList{input});
  QVERIFY(program.waitForStarted());
  const bool finished = program.waitForFinished(3000);
  if (!finished) {
    program.kill();
    program.waitForFinished();
  }
  QVERIFY(!finished);
  QVERIFY(QFile::exists(dir.filePath("ERRORS.LOG")));
  QVERIFY(!QFile::exists(dir.filePath("BARCODES.DAT")));
}

QTEST_GUILESS_MAIN(CommandLineRunTest)
#include "command_line_run_test.moc"
