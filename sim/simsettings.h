#ifndef SIMSETTINGS_H
#define SIMSETTINGS_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// Every setting the simulated instrument keeps, per channel and global, with the
// form each one is answered in. Headers are canonical short forms (see
// canonicalHeader), values are held in their reply form.
class SimSettings
{
public:
    enum class Kind { Bool, Number, Integer, Choice, Quoted, QuotedChoice };

    struct SettingDef
    {
        Kind kind = Kind::Number;
        bool perChannel = true;
        QString defaultValue;          // reply form
        double min = -1.0e300;
        double max = 1.0e300;
        QVector<double> steps;         // Number: the value snaps up to the next step
        bool snapClamps = false;       // above the last step: the last step, not an error
        bool allowInfinite = false;    // Integer: "INF" answers +9.9E+37
        QStringList choices;           // canonical choice texts
        QHash<QString, QString> aliases; // long form -> choice
        int maxLength = -1;            // Quoted
        bool noBlanks = false;         // Quoted
    };

    struct Snapshot
    {
        QHash<int, QHash<QString, QString>> channels;
        QHash<QString, QString> global;
    };

    SimSettings();

    // Upper case, short forms, optional nodes dropped, aliases merged: the key of a setting.
    static QString canonicalHeader(const QString &header);

    const SettingDef *settingDef(const QString &canonical) const;

    // 0 on success, else a SCPI error number; *error gets its text.
    int write(const QString &canonical, const QString &value, int channel, QString *error);
    // What write would answer, without writing.
    int check(const QString &canonical, const QString &value, int channel, QString *error) const;
    QString read(const QString &canonical, int channel) const;

    // For settings the instrument derives values from; channel 0 for global ones.
    QString value(const QString &canonical, int channel = 0) const;
    double number(const QString &canonical, int channel = 0) const;
    bool flag(const QString &canonical, int channel = 0) const;

    // The measurement functions (reply forms, "VOLT", "CURR:AC") that channel n
    // of a module type offers, in the module's order. Empty when the module
    // lists none: its channels then take any function, DC voltage first.
    static QStringList offeredFunctions(int moduleType, int n);
    // Which module a slot holds (-1 for none): the channels' function offer
    // and their first function follow it.
    void setModuleLookup(std::function<int(int slot)> moduleOf);
    // Forgets the settings of channels first..last (a module taken out).
    void clearChannels(int first, int last);

    void reset();
    Snapshot snapshot() const;
    void restore(const Snapshot &snapshot);

    // Grows on every change, so derived data can be cached.
    quint64 version() const { return m_version; }

    static QByteArray formatNumber(double v);
    static QString unquote(const QString &text);

private:
    void addDef(const QString &header, const SettingDef &def);
    void buildSpecs();
    int convert(const SettingDef &def, const QString &value, QString *out, QString *error) const;
    int convertFor(const QString &canonical, const QString &value, int channel, QString *out,
                   QString *error) const;
    QStringList channelFunctions(int channel) const;
    QString defaultFor(const QString &canonical, const SettingDef &def, int channel) const;

    QHash<QString, SettingDef> m_defs;
    QHash<int, QHash<QString, QString>> m_channels;
    QHash<QString, QString> m_global;
    quint64 m_version = 1;
    std::function<int(int)> m_moduleOf;
};

#endif // SIMSETTINGS_H
