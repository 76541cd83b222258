/*
 * Turns the command line into an Options value and builds the text printed when the program is not
 * to start. parseOptions goes through the arguments once, left to right, and records flags, files
 * and an error text without printing or exiting itself. usageText then reads that same value, so a
 * caller parses first and picks the text from the result.
 */
#include "app/Options.h"

#include <QDir>

namespace app {

Options parseOptions(const QStringList& arguments) {
    Options options;
    bool onlyFiles = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (onlyFiles || !arg.startsWith(u'-')) {
            // An empty argument would resolve to the working folder itself, so it is dropped.
            if (!arg.isEmpty())
                options.files << QDir().absoluteFilePath(arg);
        } else if (arg == u"--") {
            onlyFiles = true;
        } else if (arg == u"--help" || arg == u"-h") {
            options.help = true;
        } else if (arg == u"--version") {
            options.version = true;
        } else if (arg == u"--user-folder") {
            options.userFolder = true;
        } else if (arg == u"--manager") {
            options.manager = true;
        } else if (arg == u"--screenshot") {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                options.error = QStringLiteral("--screenshot 后面要有文件名。");
                break;
            }
            // The increment uses up the name, so with "--screenshot a.png b.vcf" only b.vcf goes
            // on to the files.
            options.screenshot = arguments[++i];
        } else if (arg.startsWith(u"--screenshot=")) {
            // 13 is the length of "--screenshot=", so "--screenshot=a.png" leaves "a.png".
            options.screenshot = arg.mid(13);
            if (options.screenshot.isEmpty()) {
                options.error = QStringLiteral("--screenshot 后面要有文件名。");
                break;
            }
        }
    }
    return options;
}

QString optionsHelp() {
    return QStringLiteral(
        "用法：fenghelu [--user-folder] [--manager] [--screenshot 文件.png] [文件…]\n"
        "  --user-folder          在用户自己的文件夹（$XDG_DATA_HOME/fenghelu，默认\n"
        "                         ~/.local/share/fenghelu）里打开名片库，第一次启动时建好它\n"
        "  --manager              打开名片管理窗口：全部名片的列表、边打边找、标签、历史和回收站\n"
        "  --screenshot 文件.png  画出第一张名片后把主窗口存成图片，然后结束\n"
        "  --help                 显示这段说明\n"
        "  --version              显示版本\n"
        "不带选项时读当前目录下的 pb.ini。\n"
        "给出的文件像拖到主窗口上一样打开：名片文件导入，名片照片读出一张新名片；\n"
        "加 --manager 时像拖到名片管理窗口上一样：名片文件先列出再导入，照片逐张读出。\n");
}

QString usageText(const Options& options) {
    if (options.version)
        return QStringLiteral("fenghelu " FHL_VERSION "\n");
    if (options.error.isEmpty())
        return optionsHelp();
    return options.error + u'\n' + optionsHelp();
}

} // namespace app
