/*
 * Works out which folder contents a power cut could leave behind, from an strace log of a
 * program's file calls. ParseStrace turns the log into TraceOps, and BuildCrashStates replays them
 * on a Disk, which holds for each file and folder the durable state, the current state and the
 * queue of changes between them. Before each op that follows a change, and at the end, it picks
 * parts of these queues to survive and stores each distinct result once. ReadImage and Materialize
 * convert between such an image and a real folder.
 */
#include "CrashStates.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace powercut {

namespace {

// "\x2f\x74" → bytes; anything else inside the quotes is taken as it is.
QByteArray unquote(QByteArrayView s)
{
    // A token that does not start with a quote, such as NULL, gives an empty result. An escape
    // takes four characters, hence the look ahead to i + 3 and the extra step of 3.
    QByteArray out;
    if (s.size() < 2 || s.front() != '"')
        return out;
    s = s.sliced(1, s.size() - 2);
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            out.append(char(QByteArray(s.sliced(i + 2, 2).data(), 2).toInt(nullptr, 16)));
            i += 3;
        } else {
            out.append(s[i]);
        }
    }
    return out;
}

// "3<\x2f...>" → 3 and the path; AT_FDCWD<...> → -100 and the path.
int fdOf(QByteArrayView token, QByteArray* path)
{
    // The path is put in quotes so that unquote can decode it. Without a path in the token, *path
    // keeps its value.
    const qsizetype lt = token.indexOf('<');
    if (lt >= 0 && token.endsWith('>') && path)
        *path = unquote(QByteArray("\"") + token.sliced(lt + 1, token.size() - lt - 2).toByteArray() + "\"");
    const QByteArrayView number = lt >= 0 ? token.first(lt) : token;
    if (number == "AT_FDCWD")
        return -100;
    bool ok = false;
    const int fd = QByteArray(number.data(), number.size()).toInt(&ok);
    // ParseStrace drops an open with a negative descriptor, so a later op that carries -1 finds no
    // open file.
    return ok ? fd : -1;
}

// Cuts at a comma and blank only outside quotes and brackets: [A, B], "x, y", 4 gives three parts.
// The last part is appended in any case, so an empty argument list gives one empty part.
QList<QByteArray> splitArgs(const QByteArray& args)
{
    QList<QByteArray> out;
    int depth = 0;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const char c = args[i];
        if (c == '"' && (i == 0 || args[i - 1] != '\\'))
            quoted = !quoted;
        else if (!quoted && (c == '[' || c == '{' || c == '<'))
            ++depth;
        else if (!quoted && (c == ']' || c == '}' || c == '>'))
            --depth;
        else if (!quoted && depth == 0 && c == ',' && i + 1 < args.size() && args[i + 1] == ' ') {
            out << args.mid(start, i - start);
            start = i + 2;
            ++i;
        }
    }
    out << args.mid(start);
    return out;
}

// An absolute name ignores the folder, as the *at system calls do.
QByteArray joinPath(const QByteArray& dir, const QByteArray& name)
{
    if (name.startsWith('/'))
        return name;
    return dir + '/' + name;
}

}  // namespace

// Takes one line at a time and passes over what it cannot use: lines without a pid, failed calls
// and calls not handled below. The ops come out in the order in which the calls finished.
// Descriptors must be printed with their paths, as strace -y does, because an open takes its path
// from there.
std::vector<TraceOp> ParseStrace(const QByteArray& text, const QByteArray& marker)
{
    std::vector<TraceOp> ops;
    std::map<QByteArray, QByteArray> unfinished;  // pid → start of the call
    for (QByteArray line : text.split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        if (blank <= 0)
            continue;
        const QByteArray pid = line.left(blank);
        line = line.mid(blank + 1).trimmed();  // short process numbers are padded
        if (line.endsWith(" <unfinished ...>")) {
            // 17 is the length of the suffix with its leading blank. One entry per pid is enough,
            // since a thread is inside one system call at a time.
            unfinished[pid] = line.left(line.size() - 17);
            continue;
        }
        if (line.startsWith("<... ")) {
            const qsizetype resumed = line.indexOf("resumed>");
            if (resumed < 0 || !unfinished.count(pid))
                continue;
            // The resumed text carries on where the first half broke off: write(3, "ab", 2 and ) =
            // 2 join into a complete call.
            line = unfinished[pid] + line.mid(resumed + 8);
            unfinished.erase(pid);
        }
        // name(arguments) = result; short calls have blanks before the "=".
        const qsizetype open = line.indexOf('(');
        const qsizetype eq = line.lastIndexOf(" = ");
        // For "close(3)   = 0" this walks back over the padding to 8, one past the bracket; open
        // is 5, so the arguments are the single character at 6.
        qsizetype close = eq;
        while (close > 0 && line[close - 1] == ' ')
            --close;
        if (open <= 0 || close <= open || line[close - 1] != ')')
            continue;
        const QByteArray name = line.left(open);
        const QByteArray ret = line.mid(eq + 3);
        if (ret.startsWith('-') || ret.startsWith('?'))
            continue;  // failed
        // value() gives an empty string for a missing argument, so the branches below need no
        // checks of the list's length.
        const QList<QByteArray> a = splitArgs(line.mid(open + 1, close - 1 - open - 1));
        const auto number = [](const QByteArray& t) { return t.split(' ').first().toLongLong(); };
        // The path of an *at call: its name argument taken in the folder its descriptor argument names.
        const auto atPath = [&a](int dirArg, int nameArg) {
            QByteArray dir;
            fdOf(a.value(dirArg), &dir);
            return joinPath(dir, unquote(a.value(nameArg)));
        };
        TraceOp op;
        if (name == "openat" || name == "open") {
            const QByteArray flags = a.value(name == "open" ? 1 : 2);
            op.kind = TraceOp::Open;
            // Taken from the returned descriptor and not from the argument, so a relative name
            // arrives resolved.
            op.fd = fdOf(ret, &op.path);
            op.create = flags.contains("O_CREAT");
            op.truncate = flags.contains("O_TRUNC");
            op.append = flags.contains("O_APPEND");
            if (op.fd < 0 || op.path.isEmpty())
                continue;
        } else if (name == "write" || name == "pwrite64") {
            op.fd = fdOf(a.value(0), &op.path);
            // Only what the call reported as written counts: a write that returned 3 keeps its
            // first 3 bytes.
            op.bytes = unquote(a.value(1)).left(number(ret));
            op.kind = op.path == marker ? TraceOp::Marker : TraceOp::Write;
            // Only this call names its own place; carryOut takes a negative offset to mean the
            // descriptor's position.
            if (name == "pwrite64")
                op.offset = a.value(3).toLongLong();
        } else if (name == "lseek") {
            op.kind = TraceOp::Seek;
            op.fd = fdOf(a.value(0), &op.path);
            // The returned position is absolute, so the call's offset and whence arguments need no
            // reading.
            op.offset = number(ret);
        } else if (name == "ftruncate") {
            op.kind = TraceOp::Truncate;
            op.fd = fdOf(a.value(0), &op.path);
            op.offset = a.value(1).toLongLong();
        } else if (name == "fsync" || name == "fdatasync") {
            op.kind = TraceOp::Sync;
            op.fd = fdOf(a.value(0), &op.path);
        } else if (name == "close") {
            op.kind = TraceOp::Close;
            op.fd = fdOf(a.value(0), &op.path);
        } else if (name == "rename") {
            op.kind = TraceOp::Rename;
            // The calls without a folder descriptor have their paths used as passed; Disk ignores
            // those that do not begin with its root.
            op.path = unquote(a.value(0));
            op.path2 = unquote(a.value(1));
        } else if (name == "renameat" || name == "renameat2") {
            op.kind = TraceOp::Rename;
            op.path = atPath(0, 1);
            op.path2 = atPath(2, 3);
        } else if (name == "unlink" || name == "rmdir") {
            op.kind = TraceOp::Unlink;
            op.path = unquote(a.value(0));
        } else if (name == "unlinkat") {
            op.kind = TraceOp::Unlink;
            op.path = atPath(0, 1);
        } else if (name == "mkdir") {
            op.kind = TraceOp::Mkdir;
            op.path = unquote(a.value(0));
        } else if (name == "mkdirat") {
            op.kind = TraceOp::Mkdir;
            op.path = atPath(0, 1);
        } else {
            continue;
        }
        ops.push_back(std::move(op));
    }
    return ops;
}

namespace {

// One change of a node that is not yet durable.
struct Change {
    // A file: write bytes at offset, or truncate to length (bytes null).
    qint64 offset = 0;
    QByteArray bytes;
    bool truncate = false;
    // A folder: entries set (node) or removed (-1), all at once.
    std::vector<std::pair<QByteArray, int>> entries;
};

// Entries refer to nodes by their index in Disk's vectors, so a rename moves an entry and leaves
// the node, and the descriptors open on it, alone.
struct Node {
    bool dir = false;
    QByteArray data;
    std::map<QByteArray, int> entries;
};

// cut limits a file write to its first cut bytes, and -1 applies it whole. Folder changes and
// truncations take no notice of it, so a folder change is kept entirely or not at all.
void apply(Node& n, const Change& c, qsizetype cut = -1)
{
    if (n.dir) {
        for (const auto& [name, node] : c.entries) {
            if (node < 0)
                n.entries.erase(name);
            else
                n.entries[name] = node;
        }
        return;
    }
    if (c.truncate) {
        // A length beyond the present end fills up with zeros, as ftruncate does.
        n.data.resize(c.offset, '\0');
        return;
    }
    const QByteArray bytes = cut < 0 ? c.bytes : c.bytes.left(cut);
    // A write past the end leaves zeros in the gap: 2 bytes at offset 5 of a 3-byte file give 7
    // bytes, with zeros at 3 and 4.
    if (n.data.size() < c.offset + bytes.size())
        n.data.resize(c.offset + bytes.size(), '\0');
    n.data.replace(c.offset, bytes.size(), bytes);
}

struct Fd {
    int node = -1;
    qint64 pos = 0;
    bool append = false;
};

// Node n has the same index in nodes_, durable_ and pending_, and durable_[n] with pending_[n]
// applied in order gives nodes_[n]. A cut keeps the first changes of a node's queue and perhaps a
// part of the next write, while different nodes lose theirs independently. A file's name is in its
// folder's queue, so syncing the file does not secure the name.
class Disk {
public:
    Disk(QByteArray root, const DiskImage& before, Sweep sweep) : root_(std::move(root)), sweep_(std::move(sweep))
    {
        nodes_.push_back({true, {}, {}});
        durable_.push_back(nodes_[0]);
        pending_.emplace_back();
        // Parents come before their children in the image's order.
        for (const auto& [path, content] : before) {
            int parent = -1;
            QByteArray name;
            if (lookup(root_ + '/' + path, &parent, &name) >= 0 || parent < 0)
                continue;
            const int id = add(!content, parent, name);
            if (content)
                nodes_[std::size_t(id)].data = *content;
        }
        // The starting image counts as already on disk: the changes queued by add are dropped, and
        // the content set directly in nodes_ becomes durable with this copy.
        durable_ = nodes_;
        for (auto& p : pending_)
            p.clear();
    }

    // The node of an absolute path under the root now, or -1; *parent and *name for a new entry.
    int lookup(const QByteArray& path, int* parent = nullptr, QByteArray* name = nullptr) const
    {
        // The added slash keeps a neighbour such as /tmp/ab out of the root /tmp/a.
        if (path != root_ && !path.startsWith(root_ + '/'))
            return -1;
        int node = 0;
        const QList<QByteArray> parts = path.mid(root_.size() + 1).split('/');
        if (path == root_)
            return 0;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // Set before the last part is looked up. If only that part is missing, the result is
            // -1 with parent and name filled in; if a folder on the way is missing, *parent keeps
            // the caller's -1, which tells that nothing can be created there.
            if (i + 1 == parts.size()) {
                if (parent)
                    *parent = node;
                if (name)
                    *name = parts[i];
            }
            const auto it = nodes_[std::size_t(node)].entries.find(parts[i]);
            if (it == nodes_[std::size_t(node)].entries.end())
                return -1;
            node = it->second;
        }
        return node;
    }

    // Updates the current state and the queue together, which keeps durable_ plus pending_ equal
    // to nodes_. The new version makes cached states stale and tells BuildCrashStates to sweep
    // again.
    void change(int node, Change c)
    {
        apply(nodes_[std::size_t(node)], c);
        pending_[std::size_t(node)].push_back(std::move(c));
        ++version_;
    }

    int add(bool dir, int parent, const QByteArray& name)
    {
        const int id = int(nodes_.size());
        nodes_.push_back({dir, {}, {}});
        // The empty node counts as durable at once; its name waits in the parent's queue and later
        // writes in its own. A cut can thus leave a new file that is listed but empty, or one that
        // was synced but has no name.
        durable_.push_back(nodes_.back());
        pending_.emplace_back();
        change(parent, Change{0, {}, false, {{name, id}}});
        return id;
    }

    void carryOut(const TraceOp& op)
    {
        switch (op.kind) {
        case TraceOp::Open: {
            int parent = -1;
            QByteArray name;
            int node = lookup(op.path, &parent, &name);
            if (node < 0 && parent >= 0 && op.create)
                node = add(false, parent, name);
            if (node < 0) {
                // The number may have belonged to a file under the root. Forgetting it keeps
                // writes to a file outside the root from landing in that old node.
                fds_.erase(op.fd);
                return;
            }
            // Truncating an empty file would queue a change without effect and bring on a needless
            // sweep.
            if (op.truncate && !nodes_[std::size_t(node)].dir && !nodes_[std::size_t(node)].data.isEmpty())
                change(node, Change{0, {}, true, {}});
            fds_[op.fd] = Fd{node, 0, op.append};
            // The mark is put on the node, so it stays with the file after a rename.
            if (sweep_.coarse && sweep_.coarse(op.path.mid(root_.size() + 1)))
                coarseNodes_.insert(node);
            if (sweep_.contentIgnored && sweep_.contentIgnored(op.path.mid(root_.size() + 1)))
                ignoredNodes_.insert(node);
            return;
        }
        case TraceOp::Write: {
            const auto it = fds_.find(op.fd);
            if (it == fds_.end())
                return;
            Fd& f = it->second;
            qint64 at = op.offset;
            // An appending descriptor writes at the current end, whatever its position. A write
            // with an offset of its own leaves the position alone.
            if (at < 0) {
                at = f.append ? nodes_[std::size_t(f.node)].data.size() : f.pos;
                f.pos = at + op.bytes.size();
            }
            change(f.node, Change{at, op.bytes, false, {}});
            return;
        }
        case TraceOp::Truncate: {
            const auto it = fds_.find(op.fd);
            if (it != fds_.end())
                change(it->second.node, Change{op.offset, {}, true, {}});
            return;
        }
        case TraceOp::Seek: {
            const auto it = fds_.find(op.fd);
            if (it != fds_.end())
                it->second.pos = op.offset;
            return;
        }
        case TraceOp::Sync: {
            const auto it = fds_.find(op.fd);
            if (it == fds_.end())
                return;
            // With nothing queued the possible states stay the same, so version_ must not move.
            if (pending_[std::size_t(it->second.node)].empty())
                return;
            // Settles this one node only. version_ rises because fewer states can be left by a cut
            // from here on.
            durable_[std::size_t(it->second.node)] = nodes_[std::size_t(it->second.node)];
            pending_[std::size_t(it->second.node)].clear();
            ++version_;
            return;
        }
        case TraceOp::Close: fds_.erase(op.fd); return;
        case TraceOp::Rename: {
            int fromParent = -1, toParent = -1;
            QByteArray fromName, toName;
            const int node = lookup(op.path, &fromParent, &fromName);
            // Called for the parent and name only; whether the target already exists makes no
            // difference.
            lookup(op.path2, &toParent, &toName);
            if (node < 0 || toParent < 0)
                return;
            if (fromParent == toParent) {
                // Both entries sit in one change, so a cut leaves the old name or the new one. The
                // removal comes first, so that a rename onto the same name ends with the entry
                // present.
                change(fromParent, Change{0, {}, false, {{fromName, -1}, {toName, node}}});
            } else {
                // Two folders have separate queues, so a cut can leave the file under both names
                // or under neither.
                change(toParent, Change{0, {}, false, {{toName, node}}});
                change(fromParent, Change{0, {}, false, {{fromName, -1}}});
            }
            // Notes the content the file had for the program at this moment, synced or not, under
            // its new path.
            if (!nodes_[std::size_t(node)].dir)
                renamed_[op.path2.mid(root_.size() + 1)].push_back(nodes_[std::size_t(node)].data);
            return;
        }
        case TraceOp::Unlink: {
            int parent = -1;
            QByteArray name;
            // Only the entry goes. The node stays in nodes_, so descriptors still open on it
            // remain usable.
            if (lookup(op.path, &parent, &name) >= 0)
                change(parent, Change{0, {}, false, {{name, -1}}});
            return;
        }
        case TraceOp::Mkdir: {
            int parent = -1;
            QByteArray name;
            if (lookup(op.path, &parent, &name) < 0 && parent >= 0)
                add(true, parent, name);
            return;
        }
        case TraceOp::Marker: return;
        }
    }

    // Each node: how many of its pending changes survive, and how many bytes of the next one
    // (-1: none of it).
    struct Choice {
        std::size_t kept = 0;
        qsizetype cut = -1;
    };

    // One pending write of 10 bytes gives 11 choices: none of it, cuts after 1 to 9 bytes, and all
    // of it.
    std::vector<std::pair<int, Choice>> options() const
    {
        std::vector<std::pair<int, Choice>> out;
        for (std::size_t n = 0; n < nodes_.size(); ++n) {
            const auto& p = pending_[n];
            for (std::size_t k = 0; k <= p.size(); ++k) {
                out.push_back({int(n), {k, -1}});
                if (k < p.size() && !nodes_[n].dir && !p[k].truncate && p[k].bytes.size() > 1) {
                    // A line-sized write is cut at every byte, a longer one at 32 places.
                    const qsizetype len = p[k].bytes.size();
                    // A write of 1024 bytes steps by 32 and is cut at 1, 33, 65 and so on; in a
                    // coarse file it steps by 256, at 1, 257, 513 and 769. max keeps the step of a
                    // write under 4 bytes from being 0, which would never end the loop.
                    const qsizetype step = coarseNodes_.count(int(n)) ? std::max<qsizetype>(1, len / 4)
                        : len <= 512                                  ? 1
                                                                      : len / 32;
                    for (qsizetype cut = 1; cut < len; cut += step)
                        out.push_back({int(n), {k, cut}});
                    if ((len - 1) % step != 0)
                        out.push_back({int(n), {k, len - 1}});
                }
            }
        }
        return out;
    }
    // Fewer choices of a node for combinations: each whole change kept or not, and the next
    // one cut in half.
    std::vector<Choice> coarseOptions(int node) const
    {
        // Two pending writes of 100 bytes give five choices: nothing, 50 bytes of the first, the
        // first, the first with 50 bytes of the second, and both.
        std::vector<Choice> out;
        const auto& p = pending_[std::size_t(node)];
        for (std::size_t k = 0; k <= p.size(); ++k) {
            out.push_back({k, -1});
            if (k < p.size() && !nodes_[std::size_t(node)].dir && !p[k].truncate && p[k].bytes.size() > 1)
                out.push_back({k, p[k].bytes.size() / 2});
        }
        return out;
    }
    std::size_t pendingCount(int node) const { return pending_[std::size_t(node)].size(); }
    // Counts the changes of what a cut may leave.
    std::uint64_t version() const { return version_; }
    std::size_t nodeCount() const { return nodes_.size(); }

    DiskImage image(const std::function<Choice(int)>& choose) const
    {
        DiskImage out;
        walk(choose, [&](const QByteArray& path, int node, const Cached& c) {
            out[path] = nodes_[std::size_t(node)].dir
                ? std::nullopt
                : std::optional<QByteArray>(ignoredNodes_.count(node) ? QByteArray() : c.node.data);
        });
        return out;
    }

    // Equal for two choices exactly when their images are, without building either.
    QByteArray key(const std::function<Choice(int)>& choose, int markers) const
    {
        QCryptographicHash h(QCryptographicHash::Sha1);
        // The same disk before and after a marker counts as two states.
        h.addData(QByteArray::number(markers));
        walk(choose, [&](const QByteArray& path, int node, const Cached& c) {
            h.addData(path);
            h.addData(nodes_[std::size_t(node)].dir ? QByteArrayView("D") : QByteArrayView("F"));
            // Has to skip the same contents as image does; otherwise choices that differ only in
            // an ignored file would be stored as separate states with equal images.
            if (!nodes_[std::size_t(node)].dir && !ignoredNodes_.count(node))
                h.addData(c.hash);
            h.addData(QByteArrayView("\0", 1));
        });
        return h.result();
    }

    std::map<QByteArray, std::vector<QByteArray>> renamed_;

private:
    // A node as one choice leaves it, kept while nothing changes.
    struct Cached {
        Node node;
        QByteArray hash;  // of a file's content
    };
    // Starts from the durable node, applies the kept changes and then the cut part of the next
    // one. The returned reference survives later insertions, as std::map does not move its
    // elements; walk depends on this, since it holds a folder's state while it fetches those of
    // the children.
    const Cached& stateOf(int n, Choice c) const
    {
        if (cacheVersion_ != version_) {
            cache_.clear();
            cacheVersion_ = version_;
        }
        const auto& p = pending_[std::size_t(n)];
        if (c.kept > p.size())
            c.kept = p.size();
        // With no next change there is nothing to cut. This gives equal choices one cache key and
        // keeps p[c.kept] below within range.
        if (c.kept == p.size())
            c.cut = -1;
        const auto at = std::make_tuple(n, c.kept, c.cut);
        auto it = cache_.find(at);
        if (it != cache_.end())
            return it->second;
        Cached out{durable_[std::size_t(n)], {}};
        for (std::size_t k = 0; k < c.kept; ++k)
            apply(out.node, p[k]);
        if (c.cut >= 0)
            apply(out.node, p[c.kept], c.cut);
        if (!out.node.dir)
            out.hash = QCryptographicHash::hash(out.node.data, QCryptographicHash::Sha1);
        return cache_.emplace(at, std::move(out)).first->second;
    }
    // Every entry under the root as the choices leave it, folders before what they hold.
    void walk(const std::function<Choice(int)>& choose,
              const std::function<void(const QByteArray&, int, const Cached&)>& visit) const
    {
        std::unordered_set<int> seen;
        std::function<void(int, const QByteArray&)> down = [&](int node, const QByteArray& at) {
            // A cut between the two halves of a rename can leave a folder listed in two places.
            // Both entries are visited, but the contents are walked only once.
            if (!seen.insert(node).second)
                return;
            const Cached& dir = stateOf(node, choose(node));
            for (const auto& [name, child] : dir.node.entries) {
                const QByteArray path = at.isEmpty() ? name : at + '/' + name;
                const Cached& c = stateOf(child, choose(child));
                visit(path, child, c);
                if (nodes_[std::size_t(child)].dir)
                    down(child, path);
            }
        };
        down(0, {});
    }
    mutable std::map<std::tuple<int, std::size_t, qsizetype>, Cached> cache_;
    mutable std::uint64_t cacheVersion_ = ~std::uint64_t(0);

    QByteArray root_;
    std::vector<Node> nodes_, durable_;
    std::vector<std::vector<Change>> pending_;
    // Open descriptors by number alone; the pids of the trace share one table, as the threads of a
    // process do.
    std::map<int, Fd> fds_;
    Sweep sweep_;
    std::set<int> coarseNodes_, ignoredNodes_;
    std::uint64_t version_ = 0;
};

}  // namespace

// Each sweep has two backgrounds, all pending changes lost and all kept, and varies one node
// against both, or also two nodes when a combination is asked for.
Model BuildCrashStates(const std::vector<TraceOp>& ops, const QByteArray& root, const DiskImage& before,
                       const Sweep& sweep)
{
    Model model;
    Disk disk(root, before, sweep);
    const Combination combination = sweep.combination;
    std::set<QByteArray> seen;
    int markers = 0;
    const auto add = [&](std::size_t after, const std::function<Disk::Choice(int)>& choose) {
        // The image is built only for a key not seen before, so a state carries the lowest op
        // index at which it turned up.
        if (seen.insert(disk.key(choose, markers)).second)
            model.states.push_back({after, markers, disk.image(choose)});
    };
    using Choice = Disk::Choice;
    std::optional<std::pair<std::uint64_t, int>> last;
    for (std::size_t i = 0; i <= ops.size(); ++i) {
        // A cut before op i; the same as the one before when nothing changed since.
        if (last != std::make_pair(disk.version(), markers)) {
            last = std::make_pair(disk.version(), markers);
            const auto durable = [](int) { return Choice{0, -1}; };
            const auto all = [&](int n) { return Choice{disk.pendingCount(n), -1}; };
            add(i, durable);
            add(i, all);
            for (const auto& [node, choice] : disk.options()) {
                // Copies, because a C++17 lambda cannot capture structured bindings.
                const int x = node;
                const Choice c = choice;
                add(i, [&](int n) { return n == x ? c : durable(n); });
                add(i, [&](int n) { return n == x ? c : all(n); });
            }
            if (combination != Combination::One) {
                // Two files (or a file and a folder) each cut at a point of its own.
                std::map<int, std::vector<Choice>> choices;
                // The number of pairs is a product: two files with 11 choices each give 121, each
                // tried against both backgrounds. TwoFine accepts that with the cuts of the single
                // sweep; otherwise the shorter coarseOptions are paired. Nodes with nothing
                // pending have a single state and are left out.
                if (combination == Combination::TwoFine) {
                    for (const auto& [node, choice] : disk.options())
                        if (disk.pendingCount(node) > 0)
                            choices[node].push_back(choice);
                } else {
                    for (std::size_t n = 0; n < disk.nodeCount(); ++n)
                        if (disk.pendingCount(int(n)) > 0)
                            choices[int(n)] = disk.coarseOptions(int(n));
                }
                for (auto a = choices.begin(); a != choices.end(); ++a)
                    for (auto b = std::next(a); b != choices.end(); ++b)
                        for (const Choice& ca : a->second)
                            for (const Choice& cb : b->second) {
                                const auto pick = [&](int n, Choice other) {
                                    return n == a->first ? ca : n == b->first ? cb : other;
                                };
                                add(i, [&](int n) { return pick(n, durable(n)); });
                                add(i, [&](int n) { return pick(n, all(n)); });
                            }
            }
        }
        if (i == ops.size())
            break;
        // Counted after the sweep for i, so a state includes only the markers written before its
        // cut.
        if (ops[i].kind == TraceOp::Marker)
            ++markers;
        disk.carryOut(ops[i]);
    }
    model.renamedVersions = disk.renamed_;
    // With all pending changes kept this is the disk as the program last saw it, except that
    // ignored files are empty here too.
    model.final = disk.image([&](int n) { return Choice{disk.pendingCount(n), -1}; });
    return model;
}

// A folder is entered as nullopt. Names are encoded to the bytes the file system uses, the form in
// which the trace's paths come. A file that cannot be opened is entered as empty.
DiskImage ReadImage(const QString& root)
{
    DiskImage out;
    const QDir top(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray rel = QFile::encodeName(top.relativeFilePath(path));
        if (it.fileInfo().isDir()) {
            out[rel] = std::nullopt;
        } else {
            QFile f(path);
            out[rel] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }
    }
    return out;
}

// Deletes what is under root before writing. The image must list a folder ahead of what it holds,
// because QFile does not create missing folders. A failure returns at once and leaves the part
// written so far.
bool Materialize(const DiskImage& image, const QString& root)
{
    QDir dir(root);
    if (!dir.removeRecursively() || !QDir().mkpath(root))
        return false;
    for (const auto& [path, content] : image) {
        const QString full = dir.filePath(QFile::decodeName(path));
        if (!content) {
            if (!QDir().mkpath(full))
                return false;
            continue;
        }
        QFile f(full);
        if (!f.open(QIODevice::WriteOnly) || f.write(*content) != content->size())
            return false;
    }
    return true;
}

}  // namespace powercut
