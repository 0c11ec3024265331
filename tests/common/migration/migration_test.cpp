// The database migration: which version directories qualify and which is chosen, the
// version rules, the start-up and installer runs with their failures, and the version
// upkeep. Earlier databases are made by the sqlite3 command line from a schema script of
// the stored layout, never by the object store itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <cstdio>
#include <fstream>
#include <memory>

#include "dbconnectionpool.h"
#include "entityregistration.h"
#include "global.h"
#include "logcapture.h"
#include "migrationsequence.h"
#include "queueditemoutcome.h"
#include "testhostroot.h"

namespace {

using quilltest::MakeDirs;

// The controller-details table as every version of the product stores it.
const char* const kSchema =
    "CREATE TABLE CQUILLMiraDetails (h_id_h_LONGLONG INTEGER PRIMARY KEY AUTOINCREMENT,"
    "attachable_id_h_LONGLONG INTEGER,attachable_type_h_STRING TEXT,created_at_h_STRING TEXT,"
    "update_at_h_STRING TEXT,miraname_h_STRING TEXT,passphrase_h_STRING TEXT,username_h_STRING TEXT,"
    "password_h_STRING TEXT,certificatepath_h_STRING TEXT,privatekeypath_h_STRING TEXT,"
    "privatekeypassword_h_STRING TEXT,providertype_h_LONGLONG INTEGER,quillversionDB_h_STRING TEXT%s);\n"
    "CREATE TABLE CQUILLMiraDetails_polymorphic ( h_id INTEGER PRIMARY KEY AUTOINCREMENT,parent_id INTEGER "
    "NOT "
    "NULL,child_id INTEGER NOT NULL,child_type TEXT NOT NULL,child_name TEXT NOT NULL);\n"
    "CREATE INDEX CQUILLMiraDetails_index_ONE ON CQUILLMiraDetails_polymorphic ( parent_id ,child_name);\n"
    "CREATE INDEX CQUILLMiraDetails_index_TWO ON CQUILLMiraDetails_polymorphic ( parent_id );\n"
    "CREATE INDEX CQUILLMiraDetails_index_THREE ON CQUILLMiraDetails_polymorphic ( parent_id "
    ",child_id,child_type);\n";

// One stored controller-details row of an earlier version, h_id 3.
std::string oldRecordSql(const std::string& version, const std::string& extraValue = "") {
  // The values follow the column order of kSchema, 14 in all. extraValue must start with a comma
  // and give one value for each column added through schema(), or sqlite3 refuses the insert. The
  // provider type 5000000000 does not fit in 32 bits, so a migration that narrowed it would show
  // up in the compared row.
  return "INSERT INTO CQUILLMiraDetails VALUES(3,-1,'','Jan-02-2025 10:11:12:013 am','Jan-02-2025 "
         "10:11:12:013 am',"
         "'localmira','phrase','admin','ENC(secret)','/c.pem','/k.pem','ENC(keypw)',5000000000,'" +
         version + "'" + extraValue + ");\n";
}

// Returns what the command prints, with its error output mixed in, and does not look at the exit
// status. Callers rely on this: sqlite3 prints nothing when a script succeeds, so an empty result
// means success and an SQL error appears as text in the failed comparison.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// The mask drops the file type bits, so directories and files both compare with plain octal modes.
// A path that cannot be examined gives -1, which equals no mode, so one check covers both
// existence and permissions.
int modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

class Migration : public testing::Test {
 protected:
  // The connection pool is one object for the whole process. It is reset before and after a test
  // so that no test starts on a database under the host root of an earlier one.
  void SetUp() override {
    registerEntityClasses();
    CDBConnectionPool::instance().reset();
  }
  void TearDown() override {
    CDBConnectionPool::instance().reset();
    // The application directory is global too, and the installer tests point it into their host
    // root. A null path takes that setting away again before the root is destroyed.
    CGlobal::applicationDirectory().setPath(QString());
  }

  // With no name this is the directory itself, without a trailing slash. The name may hold a
  // further path, such as 2_5_5_0_old/quill.pdb.
  std::string vital(const std::string& name = "") const {
    return root->path("/opt/quill/vital") + (name.empty() ? "" : "/" + name);
  }
  std::string productDb() const { return vital("quill.pdb"); }

  // A database file made from a schema script by the sqlite3 command line.
  void makeDatabase(const std::string& file, const std::string& script) const {
    // The parent directory is cut off at the last slash, so the file must be given with a path.
    // This also creates the version directory a test needs.
    MakeDirs(file.substr(0, file.rfind('/')));
    const std::string scriptFile = file + ".sql";
    std::ofstream(scriptFile) << script;
    // The script goes in on standard input, since its own single quotes would end a quoted shell
    // argument. Output of any kind fails the test here, at the faulty script, rather than later in
    // the migration.
    EXPECT_EQ(run("sqlite3 -batch '" + file + "' < '" + scriptFile + "'"), "");
    std::remove(scriptFile.c_str());
  }
  // Extra columns land at the end of the first table's column list, so the text must start with a
  // comma, as in ",legacy_h_STRING TEXT". The finished script has to stay below 2048 characters,
  // because snprintf cuts off the rest.
  static std::string schema(const std::string& extraColumns = "") {
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer, kSchema, extraColumns.c_str());
    return buffer;
  }
  // An earlier installation: its database with one record (or none) and its key file.
  void makeInstallation(const std::string& dir, bool withRecord = true, bool withKey = true) const {
    makeDatabase(dir + "/quill.pdb", schema() + (withRecord ? oldRecordSql("2.5.5.0") : ""));
    if (withKey) {
      // The key starts out readable by group and others (0644), so a later mode of 0600 proves
      // that the migration tightened it and did not just carry the old mode along.
      std::ofstream(dir + "/quill_aes") << "old-key";
      ::chmod((dir + "/quill_aes").c_str(), 0644);
    }
  }
  std::string sql(const std::string& file, const std::string& statement) const {
    // The shell gets the statement in single quotes, so it must not contain any itself. Callers
    // write string literals in double quotes, which SQLite accepts as strings when no column has
    // that name.
    return run("sqlite3 -batch '" + file + "' '" + statement + "'");
  }
  std::string rowsOf(const std::string& file) const {
    // Gives one line for each record with the fields joined by a bar. The id and the two time
    // stamps are left out, since a migrated record may get new ones. An empty table gives an empty
    // string, while an absent table gives an error text, so the two cannot be confused.
    return sql(
        file,
        "SELECT miraname_h_STRING, passphrase_h_STRING, username_h_STRING, password_h_STRING, "
        "certificatepath_h_STRING, privatekeypath_h_STRING, privatekeypassword_h_STRING, "
        "providertype_h_LONGLONG, quillversionDB_h_STRING FROM CQUILLMiraDetails ORDER BY h_id_h_LONGLONG;");
  }
  void writeVersionFile(const std::string& text) const {
    root->writeFile("/opt/quill/tmp/quillversion.txt", text);
  }

  // Each case of a table gets a host root (and a log) of its own.
  void newCase() {
    // The order matters: the pool lets go of the old database first, then the log and the root go.
    // The root is emptied before the new one is made, because reset(new ...) alone would build the
    // new host root while the old one still existed.
    CDBConnectionPool::instance().reset();
    log.reset();
    root.reset();
    root.reset(new quilltest::TestHostRoot());
    log.reset(new quilltest::LogCapture());
  }

  // Both exist from construction, so tests without a case table can use them at once. Members are
  // destroyed in reverse order, so the log goes before the root, as in newCase().
  std::unique_ptr<quilltest::TestHostRoot> root{new quilltest::TestHostRoot()};
  std::unique_ptr<quilltest::LogCapture> log{new quilltest::LogCapture()};
};

// The row of oldRecordSql() with just the version changed. Encrypted values must arrive exactly as
// stored, neither decrypted nor encrypted a second time.
const char* const kMigratedRow =
    "localmira|phrase|admin|ENC(secret)|/c.pem|/k.pem|ENC(keypw)|5000000000|2.5.6.0\n";
// A default record has a name, six empty fields, provider type 0 and the current version.
const char* const kDefaultRow = "localmira|||||||0|2.5.6.0\n";

// ---- choosing the source ----

TEST_F(Migration, WhichDirectoriesQualify) {
  struct Case {
    const char* name;
    bool withDatabase;
    bool qualifies;
  };
  // A name qualifies when the whole of it is four numbers joined by underscores and the directory
  // holds the database. Three fields, a prefix, a suffix or dots rule it out. 2_5_4_0 has the
  // right form but no database, and 10_0_0_12 shows that a field may have several digits.
  const Case cases[] = {
      {"2_5_5_0", true, true},      {"10_0_0_12", true, true}, {"2_5_5", true, false},
      {"2_5_5_0_old", true, false}, {"v2_5_5_0", true, false}, {"2_5_5_0a", true, false},
      {"2.5.5.0", true, false},     {"2_5_4_0", false, false}, {".1_2_3_4", true, false},
  };
  QStringList expected;
  for (const Case& c : cases) {
    MakeDirs(vital(c.name));
    // An empty file is enough here: the search goes by the presence of quill.pdb and does not need
    // a readable database.
    if (c.withDatabase) std::ofstream(vital(c.name) + "/quill.pdb") << "";
    if (c.qualifies) expected << c.name;
  }
  std::ofstream(vital("3_0_0_0")) << "a file, not a directory";
  // The result is compared in text order, not version order: 10_0_0_12 comes before 2_5_5_0
  // because '1' sorts before '2'. Picking the highest version is left to chooseSourceVersion().
  expected.sort();
  const QStringList found =
      CMigrationSequence::findVersionDirectories(QDir(QString::fromStdString(vital())), "quill.pdb");
  EXPECT_EQ(found, expected);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(log->contains(QString("Found a DB file in %1 directory.").arg(c.name)), c.qualifies);
  }
}

TEST_F(Migration, WhichSourceIsChosen) {
  struct Case {
    const char* name;
    QStringList names;
    const char* versionFile;  // nullptr: no file
    const char* chosen;
    bool listsVersions;  // the highest-version search ran and logged each name
  };
  // A version file wins when it names one of the given directories, even a lower one; surrounding
  // white space is ignored. Otherwise the highest version is taken, field by field as numbers: of
  // 2_5_5_1, 2_5_5_10 and 2_5_5_9 the choice is 2_5_5_10, where a text comparison would end at
  // 2_5_5_9.
  const Case cases[] = {
      {"no version file", {"2_5_4_0", "2_5_5_0"}, nullptr, "2_5_5_0", true},
      {"version file names one", {"2_5_4_0", "2_5_5_0"}, "2.5.4.0", "2_5_4_0", false},
      {"version file with a line end", {"2_5_4_0", "2_5_5_0"}, "2.5.4.0\n", "2_5_4_0", false},
      {"version file with blanks and CRLF", {"2_5_4_0", "2_5_5_0"}, " 2.5.4.0\r\n", "2_5_4_0", false},
      {"version file names none found", {"2_5_4_0", "2_5_5_0"}, "2.5.3.0", "2_5_5_0", true},
      {"empty version file", {"2_5_4_0", "2_5_5_0"}, "", "2_5_5_0", true},
      {"equal numbers: first in order", {"02_5_5_0", "2_5_5_0"}, nullptr, "02_5_5_0", true},
      {"fourth field decides", {"2_5_5_1", "2_5_5_10", "2_5_5_9"}, nullptr, "2_5_5_10", true},
      {"all zeros never chosen", {"0_0_0_0"}, nullptr, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    newCase();
    if (c.versionFile) writeVersionFile(c.versionFile);
    const int before = log->count("Version ");
    EXPECT_EQ(CMigrationSequence::chooseSourceVersion(c.names).toStdString(), c.chosen);
    // The log shows which way the choice was made. A match in the version file adds no "Version "
    // line, while the search adds one for each name, so two names give a difference of 2.
    EXPECT_EQ(log->count("Version ") - before, c.listsVersions ? c.names.size() : 0);
  }
  // The log still belongs to the last case of the table. The all-zero directory was looked at and
  // listed, and yet the choice came back empty.
  EXPECT_TRUE(log->contains("1. Version 0_0_0_0 exists."));
}

TEST_F(Migration, VersionRules) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  const Case cases[] = {
      {"2.5.6.0", "2.5.5.9", true},  {"2.5.6.0", "1.9.9.9", true},  {"2.5.6.0", "2.5.6.0", false},
      {"2.5.6.0", "2.5.6.7", false}, {"2.5.6.0", "2.6.0.0", false}, {"2.5.6.0", "2.5", true},
      {"2.5.6.0", "x.y.z", true},    {"10.0.0.0", "9.9.9.9", true}, {"2.5.6.0", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(CMigrationSequence::isNewerVersion(c.a, c.b), c.newer);
  }
}

// ---- the start-up run ----

TEST_F(Migration, NotAllowedFromANewerOrEqualSource) {
  for (const char* source : {"2_5_6_3", "2_6_0_0"}) {
    SCOPED_TRACE(source);
    newCase();
    makeInstallation(vital(source));
    CMigrationSequence migration;
    // A refused migration is not a failure: the run returns 0 and leaves the source directory
    // under its own name.
    EXPECT_EQ(migration.migrateAtStartup(), 0);
    EXPECT_TRUE(log->contains(
        QString("Migration not allowed from %1 to 2.5.6.0.").arg(QString(source).replace('_', '.'))));
    EXPECT_FALSE(exists(productDb()));  // nothing opened
    EXPECT_TRUE(exists(vital(source)));
    EXPECT_FALSE(exists(vital(std::string(source) + "_old")));
  }
}

TEST_F(Migration, StartUpCarriesTheRecordOver) {
  struct Case {
    const char* name;
    bool productHoldsDefault;  // the product database already has its default record
  };
  // The default record has id 1 and the earlier one id 3. The single expected row in both cases
  // shows that the carried record takes the place of the default and is not stored beside it.
  for (const Case& c :
       {Case{"fresh product database", false}, Case{"product database with its default", true}}) {
    SCOPED_TRACE(c.name);
    newCase();
    if (c.productHoldsDefault)
      makeDatabase(productDb(), schema() +
                                    "INSERT INTO CQUILLMiraDetails VALUES(1,-1,'','s','s','localmira','','',"
                                    "'','','','',0,'2.5.6.0');\n");
    makeInstallation(vital("2_5_5_0"));

    CMigrationSequence migration;
    EXPECT_EQ(migration.migrateAtStartup(), 0);

    // One record: the old values, the current version, a fresh stamp.
    EXPECT_EQ(rowsOf(productDb()), kMigratedRow);
    // The earlier record was stamped Jan-02-2025. No row may still carry that creation stamp, so
    // the record was saved as a new one.
    EXPECT_EQ(sql(productDb(),
                  "SELECT count(*) FROM CQUILLMiraDetails WHERE created_at_h_STRING LIKE \"Jan-02-2025%\";"),
              "0\n");
    EXPECT_EQ(root->readFile("/opt/quill/vital/quill_aes"), "old-key");
    EXPECT_EQ(modeOf(vital("quill_aes")), 0600);
    EXPECT_EQ(modeOf(productDb()), 0600);
    // Moved aside, owner-only.
    EXPECT_FALSE(exists(vital("2_5_5_0")));
    // The directory keeps the execute bit for its owner, who could not reach the files inside
    // without it. The files themselves get 0600.
    EXPECT_EQ(modeOf(vital("2_5_5_0_old")), 0700);
    EXPECT_EQ(modeOf(vital("2_5_5_0_old/quill.pdb")), 0600);
    EXPECT_EQ(modeOf(vital("2_5_5_0_old/quill_aes")), 0600);
    for (const char* line : {"Found a DB file in 2_5_5_0 directory.", "1. Version 2_5_5_0 exists.",
                             "Migration will be done from 2.5.5.0 to 2.5.6.0",
                             "Successfully transfered and saved data for CQUILLMiraDetails",
                             "AES file copied successfully", "Modified the QUILL version successfully"}) {
      EXPECT_TRUE(log->contains(line)) << line;
    }

    // The next start has nothing to migrate and keeps the version.
    CMigrationSequence next;
    EXPECT_EQ(next.migrateAtStartup(), 0);
    EXPECT_TRUE(log->contains("No previous version of QUILL DB detected to migrate"));
    EXPECT_TRUE(log->contains("Migration not allowed from 2.5.6.0 to 2.5.6.0."));
    EXPECT_EQ(rowsOf(productDb()), kMigratedRow);
  }
}

TEST_F(Migration, StartUpFailuresKeepTheDirectories) {
  struct Case {
    const char* name;
    std::string extraColumns;  // of the earlier table
    std::string extraValues;
    bool withKey;
    bool productRefusesWrites;
    int result;
    const char* rows;  // product database afterwards
    bool movedAside;
    const char* logged;
  };
  // Failures return 1 and must leave the source ready for another attempt. The earlier directory
  // keeps its name, no key is copied and the product table stays empty. A column that cannot be
  // carried over is no failure: that case ends like a normal migration.
  const Case cases[] = {
      // A column this version no longer has is left behind; so is a member whose name
      // holds the separator.
      {"extra column", ",legacy_h_STRING TEXT,odd_h_name_h_STRING TEXT", ",'x','y'", true, false, 0,
       kMigratedRow, true, "Successfully transfered and saved data for CQUILLMiraDetails"},
      {"missing key file", "", "", false, false, 1, "", false, "ERROR :: AES key file"},
      {"save refused", "", "", true, true, 1, "", false, "ERROR :: to save data for CQUILLMiraDetails"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    newCase();
    makeDatabase(vital("2_5_5_0/quill.pdb"), schema(c.extraColumns) + oldRecordSql("2.5.5.0", c.extraValues));
    if (c.withKey) std::ofstream(vital("2_5_5_0/quill_aes")) << "old-key";
    // The trigger aborts each insert while the table itself stays readable. This makes the save
    // fail without damaging the database, so the rows can still be checked afterwards.
    if (c.productRefusesWrites)
      makeDatabase(productDb(), schema() +
                                    "CREATE TRIGGER refuse BEFORE INSERT ON CQUILLMiraDetails BEGIN SELECT "
                                    "RAISE(ABORT, 'refused'); END;\n");

    CMigrationSequence migration;
    EXPECT_EQ(migration.migrateAtStartup(), c.result);
    EXPECT_EQ(rowsOf(productDb()), c.rows);
    // The rename and the key copy go together: either both have happened or neither has. One flag
    // therefore serves all three checks.
    EXPECT_EQ(exists(vital("2_5_5_0_old")), c.movedAside);
    EXPECT_EQ(exists(vital("2_5_5_0")), !c.movedAside);
    EXPECT_EQ(exists(vital("quill_aes")), c.movedAside);
    EXPECT_TRUE(log->contains(c.logged));
    // The pool is left on the product database.
    EXPECT_EQ(CDBConnectionPool::instance().path().toStdString(), productDb());
  }
}

TEST_F(Migration, StartUpWithNothingStoredInTheEarlierDatabase) {
  struct Case {
    const char* name;
    std::string script;
  };
  // A table without rows and a database without the table count the same at start-up: there is
  // nothing to carry over. No key file is written in these cases and the run still succeeds, while
  // a stored record without its key is a failure.
  const Case cases[] = {
      {"empty table", schema()},
      {"no table", "CREATE TABLE other (x INTEGER);\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    newCase();
    makeDatabase(vital("2_5_5_0/quill.pdb"), c.script);
    CMigrationSequence migration;
    EXPECT_EQ(migration.migrateAtStartup(), 0);
    EXPECT_TRUE(log->contains("No entry in the DB..adding default values"));
    EXPECT_EQ(rowsOf(productDb()), kDefaultRow);
    EXPECT_TRUE(exists(vital("2_5_5_0_old")));
  }
}

// A lookup that fails is no "nothing stored": the credentials of that file are still
// wanted, so nothing is moved aside and the product database is left as it was.
TEST_F(Migration, StartUpWithAnUnreadableEarlierDatabase) {
  struct Case {
    const char* name;
    std::string script;  // empty: the file is not a database at all
  };
  // The table and its record exist, but miraname_h_STRING does not, so a lookup that names this
  // column fails. The record still holds a user name and a password that would be lost if the
  // failure passed for an empty table.
  const std::string withoutNameColumn =
      "CREATE TABLE CQUILLMiraDetails (h_id_h_LONGLONG INTEGER PRIMARY KEY AUTOINCREMENT,"
      "username_h_STRING TEXT,password_h_STRING TEXT,quillversionDB_h_STRING TEXT);\n"
      "INSERT INTO CQUILLMiraDetails VALUES(3,'admin','ENC(secret)','2.5.5.0');\n";
  const Case cases[] = {
      {"damaged file", ""},
      {"older layout without the name column", withoutNameColumn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    newCase();
    if (c.script.empty()) {
      MakeDirs(vital("2_5_5_0"));
      // The text lacks the header of an SQLite file, so SQLite rejects it as not being a database.
      std::ofstream(vital("2_5_5_0/quill.pdb")) << std::string(4096, 'x');
    } else {
      makeDatabase(vital("2_5_5_0/quill.pdb"), c.script);
    }
    // The key is in place so that a result of 1 comes from the failed reading and not from an
    // absent key file.
    std::ofstream(vital("2_5_5_0/quill_aes")) << "old-key";

    CMigrationSequence migration;
    EXPECT_EQ(migration.migrateAtStartup(), 1);
    EXPECT_TRUE(log->contains("[ERROR]"));
    EXPECT_TRUE(log->contains("ERROR :: The controller details could not be read from"));
    EXPECT_FALSE(log->contains("No entry in the DB..adding default values"));
    EXPECT_TRUE(exists(vital("2_5_5_0/quill.pdb")));
    EXPECT_FALSE(exists(vital("2_5_5_0_old")));
    EXPECT_FALSE(exists(vital("quill_aes")));
    EXPECT_EQ(CDBConnectionPool::instance().path().toStdString(), productDb());
    // The earlier file is untouched.
    if (!c.script.empty()) {
      // The user name is queried directly because rowsOf() names columns this older layout does
      // not have. The damaged file is skipped, as sqlite3 could not read it either.
      EXPECT_EQ(sql(vital("2_5_5_0/quill.pdb"), "SELECT username_h_STRING FROM CQUILLMiraDetails;"),
                "admin\n");
    }
  }
}

TEST_F(Migration, RenameOntoAnExistingOldDirectoryLeavesTheName) {
  makeInstallation(vital("2_5_5_0"));
  // The directory inside also keeps 2_5_5_0_old from being empty, and a POSIX rename does not
  // replace a directory that has contents.
  MakeDirs(vital("2_5_5_0_old/quill.pdb"));  // a directory in the way of the rename
  CMigrationSequence migration;
  // The record and the key have already been carried over when the rename fails, so the run still
  // counts as a success.
  EXPECT_EQ(migration.migrateAtStartup(), 0);
  EXPECT_TRUE(exists(vital("2_5_5_0/quill.pdb")));
  // It qualifies again at the next start, and is migrated onto the same record.
  CMigrationSequence next;
  // Migrating the same source twice must be harmless: the record from the first run is replaced
  // and the table still holds one row.
  EXPECT_EQ(next.migrateAtStartup(), 0);
  EXPECT_EQ(rowsOf(productDb()), kMigratedRow);
}

TEST_F(Migration, VersionUpkeep) {
  struct Case {
    const char* name;
    const char* storedVersion;  // nullptr: no record stored
    const char* logged;
    const char* rows;
  };
  const Case cases[] = {
      {"underscored older version", "2_5_5_0", "DB Migration allowed", "localmira|||||||0|2.5.6.0\n"},
      {"dotted older version", "2.5.5.0", "Modified the QUILL version successfully",
       "localmira|||||||0|2.5.6.0\n"},
      {"current version", "2.5.6.0", "Migration not allowed from 2.5.6.0 to 2.5.6.0.",
       "localmira|||||||0|2.5.6.0\n"},
      {"newer version", "2.6.0.0", "Migration not allowed from 2.6.0.0 to 2.5.6.0.",
       "localmira|||||||0|2.6.0.0\n"},
      {"empty version", "", "l_quillVersionFromDB is empty", "localmira|||||||0|\n"},
      {"no record", nullptr, "No entry in the DB..adding default values", kDefaultRow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    newCase();
    std::string script = schema();
    // A null pointer and an empty string are different cases: null stores no record at all, while
    // "" stores a record whose version is empty.
    if (c.storedVersion)
      script +=
          std::string(
              "INSERT INTO CQUILLMiraDetails VALUES(1,-1,'','s','s','localmira','','','','','','',0,'") +
          c.storedVersion + "');\n";
    makeDatabase(productDb(), script);
    CMigrationSequence migration;
    EXPECT_EQ(migration.migrateAtStartup(), 0);
    EXPECT_TRUE(log->contains(c.logged));
    EXPECT_EQ(rowsOf(productDb()), c.rows);
  }
}

// A database of the layout before the pass kept outcomes (the controller details only)
// opens as it is: it keeps its record and gains the table of kept outcomes, which then
// holds, replaces and forgets an item's outcome.
TEST_F(Migration, AnEarlierLayoutGainsTheKeptOutcomes) {
  makeDatabase(productDb(),
               schema() +
                   "INSERT INTO CQUILLMiraDetails VALUES(1,-1,'','s','s','localmira','','','','',"
                   "'','',0,'2.5.6.0');\n");
  CMigrationSequence migration;
  EXPECT_EQ(migration.migrateAtStartup(), 0);
  // The start of the database follows the migration run, in that order. The table of kept outcomes
  // is looked for after both, and the controller record must have come through unchanged.
  EXPECT_EQ(CGlobal::startDatabase(), 0);
  EXPECT_EQ(rowsOf(productDb()), kDefaultRow);
  EXPECT_EQ(sql(productDb(), "SELECT count(*) FROM sqlite_master WHERE name=\"CQueuedItemOutcome\";"), "1\n");

  CQueuedItemOutcome::Outcome outcome;
  outcome.state = "Complete";
  outcome.resultLog = "log";
  outcome.messageId = "SystemResetRequired";
  outcome.rebootRequired = true;
  // The 123 milliseconds are there on purpose: the time is compared exactly after reading it back,
  // so a stored form that stopped at whole seconds would fail.
  outcome.keptAt = QDateTime(QDate(2026, 12, 16), QTime(14, 5, 7, 123));
  ASSERT_TRUE(CQueuedItemOutcome::keep("/q/1", "bios.zip", outcome));
  // Two fields change while the address and the item name stay the same. The second keep() must
  // therefore overwrite the stored outcome, and find() must return Success without a reboot.
  outcome.messageId = "Success";
  outcome.rebootRequired = false;
  ASSERT_TRUE(CQueuedItemOutcome::keep("/q/1", "bios.zip", outcome)) << "replaced, not added";
  EXPECT_EQ(sql(productDb(), "SELECT count(*) FROM CQueuedItemOutcome;"), "1\n");
  CQueuedItemOutcome::Outcome found;
  ASSERT_TRUE(CQueuedItemOutcome::find("/q/1", "bios.zip", found));
  EXPECT_EQ(found.state, "Complete");
  EXPECT_EQ(found.resultLog, "log");
  EXPECT_EQ(found.messageId, "Success");
  EXPECT_FALSE(found.rebootRequired);
  EXPECT_EQ(found.keptAt, outcome.keptAt);
  // An outcome is found by address and item name together. A match on just one of the two is not
  // enough, as this check and the next one show.
  EXPECT_FALSE(CQueuedItemOutcome::find("/q/1", "nic.zip", found)) << "another item at that address";
  EXPECT_FALSE(CQueuedItemOutcome::find("/q/2", "bios.zip", found));
  // Forgetting takes the address alone, without an item name.
  EXPECT_TRUE(CQueuedItemOutcome::forget("/q/1"));
  EXPECT_FALSE(CQueuedItemOutcome::find("/q/1", "bios.zip", found));
  EXPECT_EQ(rowsOf(productDb()), kDefaultRow);
}

// ---- the installer run ----

class InstallerMigration : public Migration {
 protected:
  // The base set-up runs first. The program directory can be set at this point because the host
  // root already exists from construction.
  void SetUp() override {
    Migration::SetUp();
    pointProgramDirectory();
  }
  // The installer looks beside the program's own directory.
  void pointProgramDirectory() {
    MakeDirs(base("bin"));
    CGlobal::applicationDirectory().setPath(QString::fromStdString(base("bin")));
  }
  // Use this in place of newCase() in installer tests. The new root has another location, so the
  // application directory would otherwise still point into the one just removed.
  void newInstallerCase() {
    newCase();
    pointProgramDirectory();
  }
  // Version directories lie here, next to bin. Unlike the start-up run, which fills
  // vital/quill.pdb, the installer writes into the directory of the new version, 2_5_6_0.
  std::string base(const std::string& name) const { return root->path("/usr/local/quill/") + name; }
};

// The installer writes no version: the record keeps the one it was stored with.
const char* const kInstallerRow =
    "localmira|phrase|admin|ENC(secret)|/c.pem|/k.pem|ENC(keypw)|5000000000|2.5.5.0\n";

TEST_F(InstallerMigration, Runs) {
  struct Case {
    const char* name;
    bool sourcePresent;
    std::string sourceScript;
    bool targetPresent;  // 2_5_6_0 holding a database with its default record
    const char* versionFile;
    int result;
    const char* targetRows;  // "-": no target database
    bool sourceMovedAside;
    const char* logged;
  };
  const std::string withRecord = schema() + oldRecordSql("2.5.5.0");
  // The target directory does not count as a source: alone, it gives "no previous version". The
  // installer also differs from start-up when nothing is stored. An absent table is an error that
  // leaves the source in place and makes no target, while an empty table succeeds and leaves the
  // target empty, without a default record.
  const Case cases[] = {
      {"target absent", true, withRecord, false, nullptr, 0, kInstallerRow, true,
       "Successfully transfered and saved data for CQUILLMiraDetails"},
      {"target present, version file names the source", true, withRecord, true, "2.5.5.0", 0, kInstallerRow,
       true, "Migration will be done from 2.5.5.0 to 2.5.6.0"},
      {"target only", false, "", true, nullptr, 0, kDefaultRow, false,
       "No previous version of QUILL detected to migrate, migration is not needed."},
      {"nothing at all", false, "", false, nullptr, 0, "-", false,
       "No previous version of QUILL detected to migrate, migration is not needed."},
      {"earlier database without the table", true, "CREATE TABLE other (x INTEGER);\n", false, nullptr, 1,
       "-", false, "ERROR :: Error getting node information from the selected database."},
      {"earlier table empty", true, schema(), false, nullptr, 0, "", true, "Migration will be done from"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    newInstallerCase();
    if (c.sourcePresent) makeDatabase(base("2_5_5_0/quill.pdb"), c.sourceScript);
    if (c.targetPresent)
      makeDatabase(base("2_5_6_0/quill.pdb"), schema() +
                                                  "INSERT INTO CQUILLMiraDetails VALUES(1,-1,'','s','s',"
                                                  "'localmira','','','','','','',0,'2.5.6.0');\n");
    if (c.versionFile) writeVersionFile(c.versionFile);

    CMigrationSequence migration;
    EXPECT_EQ(migration.migrateDatabase(), c.result);
    EXPECT_TRUE(log->contains(c.logged));
    // "-" and an empty string mean different things: the first expects no target database at all,
    // the second expects one whose table has no rows.
    if (std::string(c.targetRows) == "-")
      EXPECT_FALSE(exists(base("2_5_6_0/quill.pdb")));
    else
      EXPECT_EQ(rowsOf(base("2_5_6_0/quill.pdb")), c.targetRows);
    EXPECT_FALSE(exists(base("2_5_6_0_old")));  // the target is never moved aside
    if (c.sourcePresent) {
      EXPECT_EQ(exists(base("2_5_5_0_old")), c.sourceMovedAside);
      EXPECT_EQ(exists(base("2_5_5_0")), !c.sourceMovedAside);
    }
    // The installer copies no key file.
    EXPECT_FALSE(exists(base("2_5_6_0/quill_aes")));
    if (c.result == 1) {
      EXPECT_TRUE(log->contains("ERROR :: Table CQUILLMiraDetails does not exist."));
    }
  }
}

// A failed save must be repeatable. After the first run the source keeps its name and the target
// is left without a record, which is the state the second run starts from.
TEST_F(InstallerMigration, RerunAfterAFailedSave) {
  makeDatabase(base("2_5_5_0/quill.pdb"), schema() + oldRecordSql("2.5.5.0"));
  makeDatabase(base("2_5_6_0/quill.pdb"),
               schema() +
                   "CREATE TRIGGER refuse BEFORE INSERT ON CQUILLMiraDetails BEGIN SELECT RAISE(ABORT, "
                   "'refused'); END;\n");
  {
    CMigrationSequence migration;
    EXPECT_EQ(migration.migrateDatabase(), 1);
  }
  EXPECT_TRUE(log->contains("ERROR :: to save data for CQUILLMiraDetails"));
  EXPECT_TRUE(exists(base("2_5_5_0")));
  EXPECT_EQ(rowsOf(base("2_5_6_0/quill.pdb")), "");

  // The pool is reset before the sqlite3 process changes the target, so that the second run does
  // not go on with a connection from before the change.
  CDBConnectionPool::instance().reset();
  EXPECT_EQ(sql(base("2_5_6_0/quill.pdb"), "DROP TRIGGER refuse;"), "");
  CMigrationSequence again;
  EXPECT_EQ(again.migrateDatabase(), 0);
  EXPECT_EQ(rowsOf(base("2_5_6_0/quill.pdb")), kInstallerRow);
  EXPECT_TRUE(exists(base("2_5_5_0_old")));
}

}  // namespace
