// The handle table of the WinINet layer, sessions and connections, options.

#include "platform/net/InternetInternal.h"

#include "platform/text/TextConv.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace vek::net::detail {
namespace {

// Links to parent and children are handles, not pointers, so a link to something closed is simply
// not found. The table holds one share of the object; a call that got its own share from
// LookupObject keeps the object alive past the close.
struct Entry {
    std::shared_ptr<InternetObject> object;
    HINTERNET parent = nullptr;
    std::vector<HINTERNET> children;
};

struct HandleTable {
    std::mutex lock;
    std::unordered_map<HINTERNET, Entry> entries;
    // Handle values are never reused, so a stale handle stays unknown.
    uintptr_t next = 0x00CC0000;
};

// Built on first use, which C++ makes happen once even when several threads arrive together.
HandleTable& Table() {
    static HandleTable table;
    return table;
}

// The lock covers timeouts, whose fields must be read and written as a set. The two connection
// limits are single values, so atomics are enough for them.
struct Settings {
    std::mutex lock;
    Timeouts timeouts;
    std::atomic<DWORD> maxConns{6};
    std::atomic<DWORD> maxConns10{6};
};

Settings& GlobalSettings() {
    static Settings settings;
    return settings;
}

} // namespace

// The parent is checked and the child linked under one lock. If the parent could be closed in
// between, the child would stay in the table with nothing above it to close it.
HINTERNET RegisterObject(const std::shared_ptr<InternetObject>& object, HINTERNET parentHandle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.lock);
    if (parentHandle) {
        auto parent = table.entries.find(parentHandle);
        if (parent == table.entries.end()) return nullptr; // closed meanwhile
    }
    // Stepping before use makes the first handle 0x00CC0004 and the next 0x00CC0008.
    table.next += 4;
    auto handle = reinterpret_cast<HINTERNET>(table.next);
    // Set before the entry goes in, so no thread can look the object up while its handle is still
    // empty.
    object->handle = handle;
    table.entries[handle] = Entry{object, parentHandle, {}};
    // Looked up again because the insertion above may rehash the map and so invalidate the
    // iterator found earlier.
    if (parentHandle) table.entries[parentHandle].children.push_back(handle);
    return handle;
}

// Returns a share, not a borrowed pointer. The handle may be closed right after the lock is
// released, so a result says only that it was open at that moment.
std::shared_ptr<InternetObject> LookupObject(HINTERNET handle) {
    if (!handle) return nullptr;
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.lock);
    auto it = table.entries.find(handle);
    return it == table.entries.end() ? nullptr : it->second.object;
}

// Closes a handle with everything below it. The table is emptied of the whole subtree under the
// lock, and OnClose runs after the lock is released: the mutex is not recursive, so an OnClose
// that used the table would otherwise deadlock. A second close of the same handle finds no entry
// and returns false.
bool CloseObject(HINTERNET handle) {
    std::vector<std::shared_ptr<InternetObject>> closing;
    {
        HandleTable& table = Table();
        std::lock_guard<std::mutex> lock(table.lock);
        auto it = table.entries.find(handle);
        if (it == table.entries.end()) return false;
        // Takes the handle off its parent's list, which would otherwise keep growing with closed
        // handles while the parent stays open.
        if (HINTERNET parent = it->second.parent) {
            auto p = table.entries.find(parent);
            if (p != table.entries.end()) {
                auto& kids = p->second.children;
                kids.erase(std::remove(kids.begin(), kids.end(), handle), kids.end());
            }
        }
        // Walks the subtree with a stack, each parent entering closing before its children. For
        // session S with connections A and B and a request R under A, closing becomes S, B, A, R,
        // and the reverse pass below closes R, A, B, S.
        std::vector<HINTERNET> pending{handle};
        while (!pending.empty()) {
            HINTERNET h = pending.back();
            pending.pop_back();
            auto e = table.entries.find(h);
            if (e == table.entries.end()) continue;
            pending.insert(pending.end(), e->second.children.begin(), e->second.children.end());
            closing.push_back(std::move(e->second.object));
            table.entries.erase(e);
        }
    }
    // Children first, so that a request is cancelled before its connection goes.
    for (auto it = closing.rbegin(); it != closing.rend(); ++it) {
        (*it)->closed = true;
        (*it)->OnClose();
    }
    return true;
}

Timeouts DefaultTimeouts() {
    Settings& s = GlobalSettings();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.timeouts;
}

// Replaces the whole set. A session copies the defaults when it is opened, so sessions that
// already exist keep their values.
void SetDefaultTimeouts(const Timeouts& t) {
    Settings& s = GlobalSettings();
    std::lock_guard<std::mutex> lock(s.lock);
    s.timeouts = t;
}

DWORD MaxConnsPerServer(bool http10) {
    return http10 ? GlobalSettings().maxConns10.load() : GlobalSettings().maxConns.load();
}

void SetMaxConnsPerServer(bool http10, DWORD value) {
    (http10 ? GlobalSettings().maxConns10 : GlobalSettings().maxConns).store(value);
}

// A null text gives an empty string, so the API functions can pass optional arguments straight
// through.
std::string ToAnsi(LPCWSTR text) {
    if (!text) return {};
    return vek::text::WideToCodePage(CP_ACP, text);
}

// For text with a known length, which needs no terminator.
std::string ToAnsi(LPCWSTR text, size_t length) {
    if (!text) return {};
    return vek::text::WideToCodePage(CP_ACP, std::wstring_view(text, length));
}

std::wstring FromAnsi(std::string_view bytes) {
    return vek::text::CodePageToWide(CP_ACP, bytes);
}

// Folds only the ASCII letters, so the result does not depend on the locale, and bytes outside
// ASCII must match exactly. The size test also keeps b[i] in range.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Line ends are stripped at the back only: " text/html\r\n" gives "text/html". For blank text the
// second loop stops at b and the result is empty. The result is a copy, so it may outlive the
// view.
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return std::string(s.substr(b, e - b));
}

} // namespace vek::net::detail

using namespace vek::net::detail;

namespace {

// Returns null with the last error set when the arguments do not fit together. The session has no
// handle yet; Register gives it one.
std::shared_ptr<Session> OpenSession(std::string agent, DWORD accessType, std::string proxy,
                                     std::string bypass, DWORD flags) {
    if (accessType != INTERNET_OPEN_TYPE_PRECONFIG && accessType != INTERNET_OPEN_TYPE_DIRECT &&
        accessType != INTERNET_OPEN_TYPE_PROXY &&
        accessType != INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A proxy name of blanks alone counts as missing.
    if (accessType == INTERNET_OPEN_TYPE_PROXY && Trim(proxy).empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    EnsureCurl();
    auto session = std::make_shared<Session>();
    session->agent = std::move(agent);
    session->accessType = accessType;
    session->proxy = std::move(proxy);
    session->bypass = std::move(bypass);
    session->flags = flags;
    session->SetTimeouts(DefaultTimeouts());
    return session;
}

// Adds the last-error reporting to RegisterObject. Failure means the parent was closed meanwhile,
// and the new object then goes away with the caller's last share.
HINTERNET Register(const std::shared_ptr<InternetObject>& object, HINTERNET parent) {
    HINTERNET h = RegisterObject(object, parent);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return h;
}

// Records the server and checks the arguments without touching the network. A wrong handle is
// reported before a wrong service, and that before an empty server name.
HINTERNET Connect(HINTERNET sessionHandle, std::string server, INTERNET_PORT port, std::string user,
                  std::string password, DWORD service, DWORD flags, DWORD_PTR context) {
    auto object = LookupObject(sessionHandle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (object->kind != Kind::Session) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    if (service != INTERNET_SERVICE_HTTP) {
        SetLastError(service == INTERNET_SERVICE_FTP || service == INTERNET_SERVICE_GOPHER
                         ? ERROR_NOT_SUPPORTED
                         : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    server = Trim(server);
    // Takes the brackets off an IPv6 literal: "[::1]" has size 5, and the 3 characters from index
    // 1 give "::1". A bare "[]" is left as it is.
    if (server.size() > 2 && server.front() == '[' && server.back() == ']')
        server = server.substr(1, server.size() - 2);
    if (server.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto connection = std::make_shared<Connection>();
    // The cast is valid because the kind was checked above. These shares keep the session object
    // alive as long as the connection, even after the session's handle is closed.
    connection->session = std::static_pointer_cast<Session>(object);
    connection->parent = object;
    connection->server = std::move(server);
    connection->port = port;
    connection->user = std::move(user);
    connection->password = std::move(password);
    connection->flags = flags;
    connection->context = context;
    // A copy, so later changes to the session's time-outs do not reach this connection.
    connection->SetTimeouts(object->GetTimeouts());
    return Register(connection, sessionHandle);
}

// Option values travel as DWORDs or strings; strings of the W functions are wide.
bool IsTimeoutOption(DWORD option) {
    // The retry count is listed here too, because it is kept in Timeouts and travels as a DWORD
    // like the rest.
    return option == INTERNET_OPTION_CONNECT_TIMEOUT || option == INTERNET_OPTION_CONNECT_RETRIES ||
           option == INTERNET_OPTION_CONTROL_SEND_TIMEOUT ||
           option == INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT || option == INTERNET_OPTION_DATA_SEND_TIMEOUT ||
           option == INTERNET_OPTION_DATA_RECEIVE_TIMEOUT;
}

// Call only after IsTimeoutOption has accepted the option, since any other value lands on
// dataReceive. The reference points into the caller's copy, which must be stored back for a change
// to take effect.
DWORD& TimeoutField(Timeouts& t, DWORD option) {
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
        return t.connect;
    case INTERNET_OPTION_CONNECT_RETRIES:
        return t.retries;
    case INTERNET_OPTION_CONTROL_SEND_TIMEOUT:
        return t.controlSend;
    case INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT:
        return t.controlReceive;
    case INTERNET_OPTION_DATA_SEND_TIMEOUT:
        return t.dataSend;
    default:
        return t.dataReceive;
    }
}

// Lets a failing path set the error and return FALSE in one statement.
BOOL FailIh(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// A null handle addresses the process-wide defaults, any other handle one object. For the wide
// agent string, length counts characters; for the number options it counts bytes.
BOOL SetOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length, bool wide) {
    if (!buffer) return FailIh(ERROR_INVALID_PARAMETER);
    // Copies the bytes because the caller's buffer may not be aligned for a DWORD. A longer buffer
    // is accepted and its extra bytes are ignored.
    auto readDword = [&](DWORD& value) {
        if (length < sizeof(DWORD)) return false;
        std::memcpy(&value, buffer, sizeof(DWORD));
        return true;
    };
    if (!handle) {
        DWORD value = 0;
        if (option == INTERNET_OPTION_MAX_CONNS_PER_SERVER ||
            option == INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER) {
            if (!readDword(value)) return FailIh(ERROR_INTERNET_BAD_OPTION_LENGTH);
            // A limit of 0 is refused because no request could then ever get below it.
            if (value == 0) return FailIh(ERROR_BAD_ARGUMENTS);
            SetMaxConnsPerServer(option == INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, value);
            return TRUE;
        }
        if (IsTimeoutOption(option)) {
            if (!readDword(value)) return FailIh(ERROR_INTERNET_BAD_OPTION_LENGTH);
            Timeouts t = DefaultTimeouts();
            TimeoutField(t, option) = value;
            SetDefaultTimeouts(t);
            return TRUE;
        }
        return FailIh(ERROR_INTERNET_INVALID_OPTION);
    }
    auto object = LookupObject(handle);
    if (!object) return FailIh(ERROR_INVALID_HANDLE);
    if (IsTimeoutOption(option)) {
        DWORD value = 0;
        if (!readDword(value)) return FailIh(ERROR_INTERNET_BAD_OPTION_LENGTH);
        // Changes one field in a copy and stores the set on this object alone; connections already
        // made from a session keep what they copied.
        Timeouts t = object->GetTimeouts();
        TimeoutField(t, option) = value;
        object->SetTimeouts(t);
        return TRUE;
    }
    switch (option) {
    case INTERNET_OPTION_USER_AGENT: {
        if (object->kind != Kind::Session) return FailIh(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        std::string agent;
        if (wide) {
            auto* text = static_cast<const wchar_t*>(buffer);
            // Stops at the terminator or at length, whichever comes first, so an unterminated
            // buffer is not read past its end.
            size_t n = 0;
            while (n < length && text[n])
                ++n;
            agent = ToAnsi(text, n);
        } else {
            auto* text = static_cast<const char*>(buffer);
            agent.assign(text, strnlen(text, length));
        }
        static_cast<Session&>(*object).SetAgent(std::move(agent));
        return TRUE;
    }
    case INTERNET_OPTION_CONTEXT_VALUE: {
        if (length < sizeof(DWORD_PTR)) return FailIh(ERROR_INTERNET_BAD_OPTION_LENGTH);
        DWORD_PTR value;
        std::memcpy(&value, buffer, sizeof(value));
        object->context = value;
        return TRUE;
    }
    case INTERNET_OPTION_MAX_CONNS_PER_SERVER:
    case INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER:
        return FailIh(ERROR_INTERNET_INCORRECT_HANDLE_TYPE); // process-wide only
    // These can be queried but not set, so they get a different error from an option that is
    // unknown.
    case INTERNET_OPTION_HANDLE_TYPE:
    case INTERNET_OPTION_URL:
    case INTERNET_OPTION_PARENT_HANDLE:
        return FailIh(ERROR_INTERNET_OPTION_NOT_SETTABLE);
    default:
        return FailIh(ERROR_INTERNET_INVALID_OPTION);
    }
}

// On failure length receives the size needed, on success reportOnSuccess, which for strings is
// smaller. A caller can pass a null buffer first: for a DWORD it gets 4 and
// ERROR_INSUFFICIENT_BUFFER, then calls again. length itself must not be null; QueryOption checks
// that.
BOOL PutBytes(const void* data, DWORD size, LPVOID buffer, LPDWORD length, DWORD reportOnSuccess) {
    if (!buffer || *length < size) {
        *length = size;
        return FailIh(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, data, size);
    *length = reportOnSuccess;
    return TRUE;
}

BOOL PutDword(DWORD value, LPVOID buffer, LPDWORD length) {
    return PutBytes(&value, sizeof(value), buffer, length, sizeof(value));
}

// Room for the terminator is required but not counted on success: narrow "abc" needs 4 bytes and
// reports 3. Wide sizes are in bytes as well, so with a four-byte wchar_t the same text needs 16
// and reports 12.
BOOL PutString(const std::string& bytes, bool wide, LPVOID buffer, LPDWORD length) {
    if (wide) {
        std::wstring text = FromAnsi(bytes);
        return PutBytes(text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)), buffer, length,
                        DWORD(text.size() * sizeof(wchar_t)));
    }
    return PutBytes(bytes.c_str(), DWORD(bytes.size() + 1), buffer, length, DWORD(bytes.size()));
}

// Mirrors SetOption: a null handle reads the process-wide values. Options tied to one kind of
// object check the kind before the object is used as that type.
BOOL QueryOption(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD length, bool wide) {
    if (!length) return FailIh(ERROR_INVALID_PARAMETER);
    if (!handle) {
        if (option == INTERNET_OPTION_MAX_CONNS_PER_SERVER ||
            option == INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER)
            return PutDword(MaxConnsPerServer(option == INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER), buffer,
                            length);
        if (IsTimeoutOption(option)) {
            Timeouts t = DefaultTimeouts();
            return PutDword(TimeoutField(t, option), buffer, length);
        }
        return FailIh(ERROR_INTERNET_INVALID_OPTION);
    }
    auto object = LookupObject(handle);
    if (!object) return FailIh(ERROR_INVALID_HANDLE);
    if (IsTimeoutOption(option)) {
        Timeouts t = object->GetTimeouts();
        return PutDword(TimeoutField(t, option), buffer, length);
    }
    switch (option) {
    case INTERNET_OPTION_HANDLE_TYPE: {
        DWORD type = object->kind == Kind::Session      ? INTERNET_HANDLE_TYPE_INTERNET
                     : object->kind == Kind::Connection ? INTERNET_HANDLE_TYPE_CONNECT_HTTP
                                                        : INTERNET_HANDLE_TYPE_HTTP_REQUEST;
        return PutDword(type, buffer, length);
    }
    case INTERNET_OPTION_USER_AGENT:
        if (object->kind != Kind::Session) return FailIh(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return PutString(static_cast<Session&>(*object).Agent(), wide, buffer, length);
    case INTERNET_OPTION_URL:
        if (object->kind != Kind::Request) return FailIh(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return PutString(RequestUrl(*object), wide, buffer, length);
    case INTERNET_OPTION_CONTEXT_VALUE: {
        const DWORD_PTR value = object->context;
        return PutBytes(&value, sizeof(value), buffer, length, sizeof(value));
    }
    case INTERNET_OPTION_PARENT_HANDLE: {
        // An object without a parent, such as a session, answers successfully with a null handle.
        HINTERNET parent = object->parent ? object->parent->handle : nullptr;
        return PutBytes(&parent, sizeof(parent), buffer, length, sizeof(parent));
    }
    default:
        return FailIh(ERROR_INTERNET_INVALID_OPTION);
    }
}

// Building a std::string from a null pointer is undefined, so null becomes empty here, as in
// ToAnsi.
std::string Bytes(LPCSTR text) {
    return text ? std::string(text) : std::string();
}

} // namespace

// Wide arguments are converted to the ANSI code page first, so both variants share OpenSession and
// the session stores bytes only.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags) {
    auto session = OpenSession(ToAnsi(agent), accessType, ToAnsi(proxy), ToAnsi(proxyBypass), flags);
    return session ? Register(session, nullptr) : nullptr;
}

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags) {
    auto session = OpenSession(Bytes(agent), accessType, Bytes(proxy), Bytes(proxyBypass), flags);
    return session ? Register(session, nullptr) : nullptr;
}

// Null user name and password become empty strings; a null server name does too, and Connect then
// rejects it.
HINTERNET InternetConnectW(HINTERNET session, LPCWSTR serverName, INTERNET_PORT port, LPCWSTR userName,
                           LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context) {
    return Connect(session, ToAnsi(serverName), port, ToAnsi(userName), ToAnsi(password), service, flags,
                   context);
}

HINTERNET InternetConnectA(HINTERNET session, LPCSTR serverName, INTERNET_PORT port, LPCSTR userName,
                           LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context) {
    return Connect(session, Bytes(serverName), port, Bytes(userName), Bytes(password), service, flags,
                   context);
}

// Reports success without trying a connection.
DWORD InternetAttemptConnect(DWORD) {
    return ERROR_SUCCESS;
}

// Also closes the connections and requests opened under the handle. An unknown or already closed
// handle fails with ERROR_INVALID_HANDLE.
BOOL InternetCloseHandle(HINTERNET handle) {
    if (!CloseObject(handle)) return FailIh(ERROR_INVALID_HANDLE);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength) {
    return SetOption(handle, option, buffer, bufferLength, true);
}

BOOL InternetSetOptionA(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength) {
    return SetOption(handle, option, buffer, bufferLength, false);
}

// The W and A variants differ only in how strings are returned; numbers and handles come back the
// same from both.
BOOL InternetQueryOptionW(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD bufferLength) {
    return QueryOption(handle, option, buffer, bufferLength, true);
}

BOOL InternetQueryOptionA(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD bufferLength) {
    return QueryOption(handle, option, buffer, bufferLength, false);
}
