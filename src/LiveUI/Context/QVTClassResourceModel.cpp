/*
 * Joins the class's resource addresses and space limit into one line of text.
 */
#include "LiveUI/Context/QVTClassResourceModel.h"

namespace qvt {

std::string QVTClassResourceModel::description() const {
    std::string media = "(";
    // The separator goes before each entry but the first, so no media gives "()".
    for (std::size_t i = 0; i < mediaUrls.size(); ++i) media += (i ? ", " : "") + mediaUrls[i];
    media += ")";
    return "docRemoteUrl=" + docRemoteUrl + " docDownloadUrl=" + docDownloadUrl + " cocosDownloadUrl=" + cocosDownloadUrl +
           " mediaUrls=" + media + " maxResourceSpace=" + std::to_string(maxResourceSpace) + " ";
}

}  // namespace qvt
