#include "http/consent_page.h"

namespace zorv::server::consent {

namespace {

const char* const kHead = R"(<!DOCTYPE html>
<html lang="ko"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>카페24 앱 권한 동의</title>
<style>
body{font-family:"Noto Sans CJK KR","Malgun Gothic",sans-serif;background:#f4f5f7;margin:0;color:#222}
main{max-width:420px;margin:48px auto;background:#fff;border-radius:12px;padding:32px;box-shadow:0 2px 12px rgba(0,0,0,.08)}
h1{font-size:20px;margin:0 0 8px}.mall{color:#555;margin:0 0 20px}.sandbox{font-size:12px;color:#888}
ul{padding-left:20px;line-height:1.8}form{display:inline}.buttons{display:flex;gap:12px;margin-top:24px}
button{flex:1;font-size:16px;padding:12px;border-radius:8px;border:1px solid #ccc;background:#fff;cursor:pointer}
button.allow{background:#1b64da;color:#fff;border-color:#1b64da}a{color:#1b64da}
</style></head><body><main>
)";

} // namespace

std::string escapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string finishUrl(bool success) {
    return std::string("myapp://cafe24-success?status=") + (success ? "success" : "fail");
}

std::string page(const std::string& mallId, const std::string& state, const std::string& action) {
    const std::string hidden = "<input type=\"hidden\" name=\"state\" value=\"" + escapeHtml(state) + "\">";
    std::string html = kHead;
    html += "<h1>Zorv 앱이 쇼핑몰 접근 권한을 요청합니다</h1>\n";
    html += "<p class=\"mall\">쇼핑몰 ID: <strong>" + escapeHtml(mallId) + "</strong></p>\n";
    html += "<p>동의하면 Zorv가 다음 정보를 읽을 수 있습니다.</p>\n"
            "<ul><li>상품 정보 (상품명, 옵션, 판매가)</li><li>주문 및 취소·반품·교환 내역</li>"
            "<li>매출 및 정산 내역</li></ul>\n";
    html +=
        "<div class=\"buttons\">"
        "<form method=\"post\" action=\"" +
        escapeHtml(action) + "\">" + hidden +
        "<input type=\"hidden\" name=\"decision\" value=\"deny\"><button type=\"submit\">거부</button></form>"
        "<form method=\"post\" action=\"" +
        escapeHtml(action) + "\">" + hidden +
        "<input type=\"hidden\" name=\"decision\" value=\"allow\"><button type=\"submit\" "
        "class=\"allow\">허용</button></form>"
        "</div>\n";
    html += "<p class=\"sandbox\">샌드박스 카페24: 실제 쇼핑몰에는 연결되지 "
            "않습니다.</p>\n</main></body></html>\n";
    return html;
}

std::string refusedPage() {
    std::string html = kHead;
    html +=
        "<h1>인증 요청을 확인할 수 없습니다</h1>\n"
        "<p>이 인증 요청은 만료되었거나 이미 사용되었습니다. 앱에서 카페24 연동을 다시 시작해주세요.</p>\n"
        "<p><a href=\"" +
        finishUrl(false) + "\">앱으로 돌아가기</a></p>\n</main></body></html>\n";
    return html;
}

} // namespace zorv::server::consent
