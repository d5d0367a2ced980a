/*
 * Creates document records with their starting page, turns a page-permission status into a flag,
 * and builds document errors from numeric codes.
 */
#include "LiveCore/Model/DocumentModel.h"

#include <boost/json/object.hpp>

namespace qvt {

// Tests unfolded kinds too: 5, 6 and 9 count here, though QVTRealyDocType turns them into 1, 3 and
// 7.
bool QVTIsWebDocumentType(std::uint64_t type) {
    return type == 1 || type == 2 || type == 5 || type == 6 || type == 9;
}

// Token is private to the class, so outside code has to go through initWithDocumentId, yet
// make_shared can still call this public constructor. Kind 3 starts on page 1, kind 7 on page 0.
QVTDocumentModel::QVTDocumentModel(Token, std::string id, std::string name, std::uint64_t type)
    : documentName(std::move(name)), documentId(std::move(id)), documentType(type) {
    // Paged documents count from 1.
    pageIndex = (type == 1 || type == 2 || type == 3 || type == 5) ? 1 : 0;
}

std::shared_ptr<QVTDocumentModel> QVTDocumentModel::initWithDocumentId(std::string documentId, std::string documentName,
                                                                       std::uint64_t documentType) {
    return std::make_shared<QVTDocumentModel>(Token{}, std::move(documentId), std::move(documentName), documentType);
}

QVTAuthorizeChangePageModel QVTAuthorizeChangePageModel::initWithStatus(const std::string& status,
                                                                        std::int64_t docMaxPage,
                                                                        std::uint64_t currentDocPage) {
    // Filled by position, so the order must follow the struct's members. The comparison is exact:
    // "Start" gives no permission.
    return {docMaxPage, currentDocPage, status == "start"};
}

std::string doc_errorDescriptionWithCode(std::uint64_t code) {
    switch (code) {
        case 1: return "空白的文档ID";
        case 2: return "文档ID已存在";
        case 3: return "空白的文档URL";
        case 4: return "未知的文档类型";
        case 5: return "错误的文档类型";
        case 6: return "无此id的文档";
        case 7: return "未知错误";
        default: return {};
    }
}

// A code outside the table still yields an error, with an empty description.
QVTError documentErrorWithCode(std::uint64_t code) {
    return QVTError::errorWithDomain(std::string(QVTErrorDomain::DocumentViewModel), static_cast<std::int64_t>(code),
                                     boost::json::object{{"NSLocalizedDescription", doc_errorDescriptionWithCode(code)}});
}

}  // namespace qvt
