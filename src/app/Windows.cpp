#include "app/Windows.h"

#include "app/AppContext.h"
#include "help/WHelp.h"
#include "platform/prompter.h"
#include "shell/WMain.h"

namespace app {

void openWindow(shell::WMain& main, const QString& name)
{
    AppContext& ctx = main.context();
    if (name == u"w_help") {
        auto* window = new help::WHelp(ctx, &main);
        window->open();
        return;
    }
    ctx.prompter.message(QStringLiteral("提示"), QStringLiteral("这个窗口还没有做好：") + name,
                         platform::Icon::Information);
}

} // namespace app
