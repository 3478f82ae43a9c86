/*
 * Settles from the arguments whether the run needs a window, and does the windowless work itself.
 * RunCommandLine takes the cases in a fixed order: a parse error, help, version, then the
 * conversion, so --help beside --convert-map prints help and converts nothing. An exit status
 * means the process is finished; an empty result means the window should open. convertMap takes
 * the map from bytes to a ParameterSet to the written file, and any Error on that path becomes one
 * line on stderr and status 1.
 */
#include "CommandLine.h"

#include "Version.h"
#include "core/Error.h"
#include "core/Files.h"
#include "maps/MapFile.h"
#include "maps/ParameterFileWriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <filesystem>

namespace tessivar {

namespace {

// Options every Qt application takes; the window's QApplication reads them.
void acceptQtOptions(QCommandLineParser &parser)
{
    // These take a value, so the parser must know it: in "-platform offscreen" the second word
    // would otherwise count as a file and RunCommandLine would refuse it.
    const char *withValue[] = {"platform",        "platformpluginpath", "platformtheme", "plugin",
                               "qwindowgeometry", "qwindowtitle",       "qwindowicon",   "session",
                               "style",           "stylesheet",         "display",       "geometry",
                               "qmljsdebugger"};
    const char *flags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    for (const char *name : withValue) {
        QCommandLineOption option(QString::fromLatin1(name), {}, QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

void printLine(std::FILE *to, const std::string &text)
{
    // Line breaks inside a message become spaces, which keeps each result or error to a single
    // line of output.
    std::string line = text;
    for (char &c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::fprintf(to, "%s\n", line.c_str());
}

// Reads in as the window opens a map and writes it to out as a parameter file.
int convertMap(const std::string &in, const std::string &out)
{
    try {
        std::string bytes;
        // The window reads a missing file as an empty map; a conversion of one is a mistake.
        if (const auto problem = ReadRegularFile(in, bytes))
            throw Error("Cannot read " + in + ": " + problem->reason);
        ParameterSet map;
        LoadedMap loaded;
        // A MapFileError passes on unchanged; any other Error gets the file's name put in front
        // before the outer handler prints it.
        try {
            loaded = LoadMapText(map, in, bytes);
        } catch (const MapFileError &) {
            throw; // names the file
        } catch (const Error &e) {
            throw Error("Cannot read " + in + ": " + e.message()); // names the section
        }
        // Checked before the write, so a map without parameters leaves the file at out untouched.
        if (map.parameterList().empty())
            throw Error(in + " holds no parameters");
        WriteParameterFile(out, map.parameterList(), map.dump() ? &*map.dump() : nullptr);
        // Setup parameters start locked, and Command ones are never sent.
        const std::size_t locked =
            map.lockedAtFirst().size() +
            NamesWithRole(map.parameterList(), ParameterRole::Command).size();
        printLine(stdout, MapSummary(map.parameterList(), loaded,
                                     std::filesystem::path(in).filename().string(),
                                     static_cast<int>(locked)));
        return 0;
    } catch (const Error &e) {
        printLine(stderr, "tessivar: " + e.message());
        return 1;
    }
}

} // namespace

std::optional<int> RunCommandLine(int argc, char **argv)
{
    if (argc <= 1)
        return std::nullopt;
    QCoreApplication::setApplicationName(QStringLiteral("tessivar"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSIVAR_VERSION));
    // A copy, with the program's name first as parse() expects; argc and argv stay as they were
    // for the window's QApplication.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Randomizes a synthesizer's sound over MIDI. Without options, opens the window."));
    // Makes "-platform" one option named platform, not a run of one-letter options p, l, a and so
    // on.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption convert(
        QStringLiteral("convert-map"),
        QStringLiteral("Reads the map IN (an INI map or a CC/NRPN chart) and writes it to OUT "
                       "as an INI map, without a window."));
    parser.addOption(convert);
    parser.addPositionalArgument(QStringLiteral("IN OUT"),
                                 QStringLiteral("The map to read and the file to write, with "
                                                "--convert-map."));
    acceptQtOptions(parser);
    // No application object exists yet: the window's comes later, and help names the program
    // itself.
    if (!parser.parse(arguments)) {
        printLine(stderr, "tessivar: " + parser.errorText().toStdString());
        return 1;
    }
    // addHelpOption also registers help-all but returns only the help option, so the other is
    // asked for by name.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        // Each form of use on a line of its own, in place of the parser's one usage line.
        QString text = parser.helpText();
        // Cuts through the first line break; with none, indexOf gives -1 and nothing is removed.
        text.remove(0, text.indexOf(QLatin1Char('\n')) + 1);
        text.prepend(QStringLiteral("Usage: tessivar                          opens the window\n"
                                    "       tessivar --convert-map IN OUT     converts a map\n"
                                    "       tessivar --help | --version\n"));
        // Not printLine, which would run the lines of the help together.
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        printLine(stdout, "tessivar " TESSIVAR_VERSION);
        return 0;
    }

    const QStringList files = parser.positionalArguments();
    if (!parser.isSet(convert)) {
        // Only Qt's own options were given, as in "tessivar -style fusion", so the window opens.
        if (files.isEmpty())
            return std::nullopt;
        printLine(stderr, "tessivar: unexpected argument " + files.front().toStdString() +
                              "; files are converted with --convert-map IN OUT");
        return 1;
    }
    // One name or three are refused here, before any file is read or written.
    if (files.size() != 2) {
        printLine(stderr, "tessivar: --convert-map takes two files, IN and OUT");
        return 1;
    }
    return convertMap(files[0].toLocal8Bit().toStdString(), files[1].toLocal8Bit().toStdString());
}

} // namespace tessivar
