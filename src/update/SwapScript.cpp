#include "update/SwapScript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace corkle {

using namespace Qt::StringLiterals;

QString swapScript()
{
    // Every variable is quoted and "--" stands before every path. Outcomes: "ok", "rolled-back"
    // (the new program could not be moved in; the old one is back), "not-moved" (the old one
    // could not be moved aside; it stays and is started again).
    return uR"sh(pid="$1"; new="$2"; dest="$3"; status="$4"; work="$5"
while kill -0 "$pid" 2>/dev/null; do sleep 0.2; done
rm -rf -- "$dest.old"
if ! mv -- "$dest" "$dest.old"; then
  printf 'not-moved\n%s\n' "$(dirname -- "$dest")" > "$status"
  setsid -f -- "$dest" >/dev/null 2>&1 </dev/null
  exit 1
fi
if mv -- "$new" "$dest"; then
  rm -rf -- "$dest.old"
  printf 'ok\n%s\n' "$(dirname -- "$dest")" > "$status"
else
  mv -- "$dest.old" "$dest"
  printf 'rolled-back\n%s\n' "$(dirname -- "$dest")" > "$status"
fi
rm -rf -- "$work"
setsid -f -- "$dest" >/dev/null 2>&1 </dev/null
)sh"_s;
}

QStringList swapArguments(qint64 pid, const QString &newProgram, const QString &destination,
                          const QString &statusFile, const QString &workFolder)
{
    return {u"-c"_s,    swapScript(),  u"corkle-update"_s, QString::number(pid), newProgram,
            destination, statusFile, workFolder};
}

std::optional<SwapStatus> takeSwapStatus(const QString &statusFile)
{
    QFile file(statusFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    file.close();
    QFile::remove(statusFile);
    SwapStatus status;
    status.ok = !lines.isEmpty() && lines[0] == "ok";
    if (lines.size() > 1)
        status.folder = QString::fromUtf8(lines[1]);
    return status;
}

void removeLeftoverWorkFolders(const QString &tempFolder)
{
    const QDir temp(tempFolder);
    const uint me = uint(::getuid());
    for (const QFileInfo &info :
         temp.entryInfoList({u"corkle-update-*"_s}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (info.isSymLink() || info.ownerId() != me)
            continue;
        QDir(info.absoluteFilePath()).removeRecursively();
    }
}

} // namespace corkle
