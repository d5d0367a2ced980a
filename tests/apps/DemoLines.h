/*
 * Scans a demo's captured output line by line and returns a described fault for each breach, so an
 * empty result means none was found. Only stamped lines count, and those from the service are
 * passed over. Repeats are judged against state kept during the scan: the last page and step line
 * of each document, and who is currently joined. Events that legitimately restart something clear
 * that state, so order in the output matters.
 */
#pragma once

// What the demos' lines must never show: one line per event, times as times.

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qvt::testing {

// The lines of `output` that break the rule, each with why.
inline std::vector<std::string> linesThatRepeatAnEvent(const std::string& output) {
    std::vector<std::string> faults;
    std::map<std::string, std::string> pages;  // document -> its last page line
    std::map<std::string, std::string> steps;  // document -> its last courseware step line
    std::set<std::string> joined;
    int teacherConfigurations = 0;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("[", 0) != 0) continue;
        const auto close = line.find("] ");
        if (close == std::string::npos) continue;
        const std::string text = line.substr(close + 2);
        if (text.rfind("service: ", 0) == 0) continue;
        if (!text.empty() && text.back() == ' ') faults.push_back("trailing blank: " + line);
        // Forgets every document, not just the one named, so a page or step may be told again
        // afterwards.
        if (text.rfind("document: open ", 0) == 0 || text.rfind("document: remove", 0) == 0 ||
            text.rfind("document: close", 0) == 0) {
            pages.clear();
            steps.clear();
        } else if (text.rfind("document: page ", 0) == 0) {
            // 15 is the length of "document: page ", so "document: page doc-1 page 1 step 1"
            // yields "doc-1".
            const std::string doc = text.substr(15, text.find(' ', 15) - 15);
            if (pages[doc] == text) faults.push_back("page said again: " + line);
            pages[doc] = text;
        }
        // "courseware: step S on page P in <doc> ..."
        if (text.rfind("courseware: step ", 0) == 0) {
            const auto in = text.find(" in ");
            // With no space after the name, the count wraps to a huge value and substr stops at
            // the end of the line.
            const std::string doc = in == std::string::npos ? "" : text.substr(in + 4, text.find(' ', in + 4) - in - 4);
            if (steps[doc] == text) faults.push_back("step said again: " + line);
            steps[doc] = text;
        } else if (text.rfind("courseware: closed ", 0) == 0) {
            steps.erase(text.substr(19, text.find(' ', 19) - 19));
        }
        if (text.rfind("online users: ", 0) == 0) {
            const auto space = text.find(' ', 14);
            const std::string who = text.substr(14, space - 14), what = space == std::string::npos ? "" : text.substr(space + 1);
            // Leaving erases the name, so joined, left, joined passes, while joined twice running
            // is a fault.
            if (what == "joined" && !joined.insert(who).second) faults.push_back("joined again: " + line);
            if (what == "left") joined.erase(who);
        }
        if (text.rfind("room: teacher configuration loaded", 0) == 0 && ++teacherConfigurations > 1)
            faults.push_back("configuration said again: " + line);
        if (text == "red packet") faults.push_back("start and end alike: " + line);
        if (text.rfind("class status: ", 0) == 0) {
            // "at 1700" is a fault; "at 17:00" passes because of the colon.
            const auto at = text.rfind(" at ");
            const std::string when = at == std::string::npos ? "" : text.substr(at + 4);
            if (!when.empty() && when.find_first_not_of("0123456789") == std::string::npos)
                faults.push_back("a time as a number: " + line);
        }
    }
    return faults;
}

}  // namespace qvt::testing
