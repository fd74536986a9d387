#pragma once
// TIniPlus: the register's settings file, read and written one value at a time the way the
// Windows profile functions do it: names in brackets and keys found without regard to case,
// values read without the blanks around them, and a write that touches only the line of its
// key (or adds the key at the end of its section, or the section at the end of the file).
// Every other byte of the file stays as it was. Text is in code page 1251.

#include <QByteArray>
#include <QString>

#include <vector>

class TIniPlus {
public:
    // Reads the file at path; a missing or unreadable file reads as empty (ReadError() tells).
    explicit TIniPlus(const QString& path);
    // Keeps the content in memory only; UpdateFile() then has nowhere to write and fails.
    static TIniPlus FromBytes(const QByteArray& content);
    // Writes pending changes back, like UpdateFile(); a failure here is only logged.
    ~TIniPlus();

    TIniPlus(TIniPlus&&) = default;
    TIniPlus& operator=(TIniPlus&&) = default;
    TIniPlus(const TIniPlus&) = delete;
    TIniPlus& operator=(const TIniPlus&) = delete;

    QString FileName() const { return path_; }
    // The file existed but could not be read.
    bool ReadError() const { return readError_; }

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Decimal, optionally signed; anything else (also out of the int range) gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // A number that is not 0 is true; a value that does not read as a number gives the default.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // False when the value cannot be written as one line in code page 1251 (the file is then
    // left as it was for that key).
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);

    // Writes the content to the file when something was changed since the last write. True
    // when there was nothing to write or the file was written completely.
    bool UpdateFile();
    QString ErrorString() const { return error_; }

    // The file's bytes as they stand in memory.
    QByteArray Content() const;

private:
    TIniPlus() = default;

    struct Line {
        QByteArray bytes;       // the line without its end
        QByteArray terminator;  // "\r\n", "\n", "\r" or empty (last line without an end)
    };
    // Where a section lies: its header line and the first line after its last line.
    struct SectionSpan {
        int header = -1;
        int end = -1;
    };

    void parse(const QByteArray& content);
    SectionSpan findSection(const QString& section) const;
    int findKey(const SectionSpan& span, const QString& key) const;
    static QString decode(const QByteArray& bytes);

    QString path_;
    std::vector<Line> lines_;
    bool dirty_ = false;
    bool readError_ = false;
    QString error_;
};
