/*
 * A server command passes from XML text to an action in two stages. HandleLiveSocketMessage has
 * the client gather a message, ParseLiveCommand turns its body into one typed object and the ring
 * stores that. RunLiveCommandStep later pops it and calls the host. The ring has no lock, so both
 * stages must run on the same thread. Ownership moves with the unique_ptr from parser to ring to
 * step, where the command is destroyed on return. The number each constructor sets decides the
 * branch and the cast in the step.
 */
#include "online/LiveCommand.h"

#include "common/ShellHelpers.h"
#include "online/LiveKezClient.h"
#include "online/XmlDepth.h"
#include "platform/text/TextConv.h"

#include <tinyxml.h>

#include <cstring>

namespace {

namespace livecommand {

// The element's text when its first child is a text node.
const char* ElementText(const TiXmlElement* element) {
    // A null result covers a missing element, an empty one and one that begins with a comment or
    // child element, so callers can pass a FirstChildElement result unchecked. The text belongs to
    // the document.
    const TiXmlNode* child = element ? element->FirstChild() : nullptr;
    return child && child->ToText() ? child->Value() : nullptr;
}

} // namespace livecommand

} // namespace

int GetElementTextAnsi(const TiXmlElement* element, std::wstring& text) {
    const char* value = livecommand::ElementText(element);
    if (!value || !*value) return 0;
    text = vek::text::CodePageToWide(CP_ACP, value);
    return 1;
}

// A missing or empty "retval" gives 0, and ParseLiveCommand then drops the command. Text without
// leading digits still counts as read: "12x" stores 12 and "x" stores 0.
int ParseRetval(CLiveKezBase* command, const TiXmlElement* element) {
    const char* value = livecommand::ElementText(element ? element->FirstChildElement("retval") : nullptr);
    if (!command || !value) return 0;
    std::wstring text = vek::text::Utf8ToWide(value);
    if (text.size() > 512) text.resize(512);
    const int retval = static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
    if (auto* play = dynamic_cast<CLiveKezVekTvPlay*>(command)) play->m_nRetval = retval;
    if (auto* stop = dynamic_cast<CLiveKezVekTvStop*>(command)) stop->m_nRetval = retval;
    return 1;
}

// Both fields are optional, so the result is 1 even when neither is present; the command step
// tests each optional before using it.
int ParseWebCommand(CLiveKezOpenMiniWeb* command, const TiXmlElement* element) {
    if (!command || !element) return 1;
    std::wstring text;
    if (GetElementTextAnsi(element->FirstChildElement("url"), text)) command->m_url = text;
    if (GetElementTextAnsi(element->FirstChildElement("playoption"), text)) command->m_playOption = text;
    return 1;
}

int ParseShutDown(CLiveKezShutDown* command, const TiXmlElement* element) {
    const char* value = livecommand::ElementText(element ? element->FirstChildElement("alert") : nullptr);
    if (!command || !value) return 0;
    command->m_alert = vek::text::Utf8ToWide(value);
    if (command->m_alert.size() > CLiveKezShutDown::kMaxAlert) command->m_alert.resize(CLiveKezShutDown::kMaxAlert);
    return 1;
}

std::unique_ptr<CLiveKezBase> ParseLiveCommand(const char* body) {
    if (!body) return nullptr;
    // TinyXML parses nested elements by recursion, so the depth is checked first; a deeply nested
    // body could otherwise exhaust the stack.
    if (!vek::online::XmlNestingWithin(body, std::strlen(body), vek::online::kMaxXmlNesting)) return nullptr;
    TiXmlDocument document;
    document.Parse(body, nullptr, TIXML_ENCODING_UNKNOWN);
    if (document.Error()) return nullptr;
    const TiXmlElement* root = document.FirstChildElement("livekez");
    if (!root) return nullptr;
    // Unnamed and unknown commands are passed over, but the first known name ends the search even
    // when its fields fail. With "other", "shutdown" and "openweb" in a body, only "shutdown" is
    // considered.
    for (const TiXmlElement* command = root->FirstChildElement("command"); command;
         command = command->NextSiblingElement("command")) {
        const char* name = livecommand::ElementText(command->FirstChildElement("name"));
        if (!name) continue;
        std::unique_ptr<CLiveKezBase> made;
        int ok = 0;
        if (std::strcmp(name, "vektvplay") == 0) {
            made = std::make_unique<CLiveKezVekTvPlay>();
            ok = ParseRetval(made.get(), command);
        } else if (std::strcmp(name, "vektvstop") == 0) {
            made = std::make_unique<CLiveKezVekTvStop>();
            ok = ParseRetval(made.get(), command);
        } else if (std::strcmp(name, "openminiweb") == 0 || std::strcmp(name, "openweb") == 0) {
            std::unique_ptr<CLiveKezOpenMiniWeb> web;
            // Index 4 tells the two names apart: 'm' in "openminiweb", 'w' in "openweb".
            if (name[4] == 'm')
                web = std::make_unique<CLiveKezOpenMiniWeb>();
            else
                web = std::make_unique<CLiveKezOpenWeb>();
            ok = ParseWebCommand(web.get(), command);
            made = std::move(web);
        } else if (std::strcmp(name, "shutdown") == 0) {
            auto shutdown = std::make_unique<CLiveKezShutDown>();
            ok = ParseShutDown(shutdown.get(), command);
            made = std::move(shutdown);
        } else {
            continue;
        }
        return ok ? std::move(made) : nullptr;
    }
    return nullptr;
}

int LiveCommandRing::Push(std::unique_ptr<CLiveKezBase> command) {
    // The distance from write to read, wrapped round. With m_nRead 0 and m_nWrite 99 it is -99 +
    // 100 = 1, which means full: one more push would make the indices equal, and that state means
    // empty.
    int free = m_nRead - m_nWrite;
    if (free < 0) free += kSlots;
    if (m_nRead != m_nWrite && free <= 1) return 0;
    m_slots[m_nWrite] = std::move(command);
    m_nWrite = (m_nWrite + 1) % kSlots;
    return 1;
}

std::unique_ptr<CLiveKezBase> LiveCommandRing::Pop() {
    if (m_nRead == m_nWrite) return nullptr;
    std::unique_ptr<CLiveKezBase> command = std::move(m_slots[m_nRead]);
    m_nRead = (m_nRead + 1) % kSlots;
    return command;
}

int HandleLiveSocketMessage(LiveKezClient& client, LiveCommandRing& ring, WPARAM socket, LPARAM eventAndError) {
    if (client.OnSocketEvent(static_cast<SOCKET>(socket), eventAndError) != 1) return 0;
    // The body is parsed at once because the next whole message replaces the client's buffer.
    std::unique_ptr<CLiveKezBase> command = ParseLiveCommand(client.GetBody());
    return command ? ring.Push(std::move(command)) : 0;
}

void RunLiveCommandStep(LiveKezClient& client, LiveCommandRing& ring, int playbackState, ILiveCommandHost& host) {
    if (client.m_nState == LiveKezUnavailable) return;
    if (playbackState == 4 || playbackState == 5) client.ReconnectIfPlaying();
    std::unique_ptr<CLiveKezBase> command = ring.Pop();
    if (!command) return;
    switch (command->m_nType) {
    case 2:
        // The stop was acknowledged. Close comes first to end the old connection; a waiting
        // Connect request, if there is one, then opens its own.
        client.Close();
        client.ReplayPendingConnect();
        break;
    case 3:
    case 4: {
        auto* web = static_cast<CLiveKezOpenMiniWeb*>(command.get());
        // The server names pages; a local file or another scheme is never opened.
        if (web->m_url && Yul::IsWebUrl(*web->m_url)) {
            if (command->m_nType == 3)
                host.NavigateMiniWeb(*web->m_url);
            else
                host.OpenUrlInBrowser(*web->m_url);
        }
        // Independent of the address: "stop" ends playback even when the URL was missing or
        // refused.
        if (web->m_playOption && *web->m_playOption == L"stop") host.OnStop();
        break;
    }
    case 5:
        host.OnStop();
        host.ShowShutdownMessage(static_cast<CLiveKezShutDown*>(command.get())->m_alert);
        break;
    default:
        break;
    }
}
