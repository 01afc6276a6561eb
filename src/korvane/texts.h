#pragma once

// The trainer's own texts, in one place: captions, messages, the window face and the
// names of the files beside the program. Every text the user sees comes from here, byte
// for byte (UTF-8; the Qt code reads them with QString::fromUtf8). Nothing here depends
// on Qt, so the controllers use the same table as the window and the shell.
//
// A "%1" in a text is filled with a file path by the code that shows it.

namespace korvane::texts {

// --- Names ---------------------------------------------------------------------------
inline constexpr char kTitle[] = "Korvane";            // application, window and box titles
inline constexpr char kWindowFace[] = "ＭＳ Ｐゴシック";  // the face of every control

// --- Files beside the program --------------------------------------------------------
inline constexpr char kBlackStoneFile[] = "stB.bmp";
inline constexpr char kWhiteStoneFile[] = "stW.bmp";
inline constexpr char kClickSoundFile[] = "Oto1.wav";
inline constexpr char kLineEndSoundFile[] = "Oto2.wav";
inline constexpr char kHelpFile[] = "Korvane.hlp";

// --- Captions of the main window -----------------------------------------------------
inline constexpr char kTrainingScreen[] = "道場画面";  // the title label and its menu item
inline constexpr char kEditingScreen[] = "編集画面";
inline constexpr char kCommentCaption[] = "コメント";
inline constexpr char kMiddleHeadingCaption[] = "中項目";
inline constexpr char kThemeNumberColumn[] = "項番";
inline constexpr char kThemeTitleColumn[] = "テーマ図";

// Buttons.
inline constexpr char kShowContents[] = "目次表示";
inline constexpr char kShowCommentary[] = "解説表示";
inline constexpr char kRequestRegistration[] = "登録要求";
inline constexpr char kExecuteRegistration[] = "登録実行";
inline constexpr char kDeleteThemeDiagram[] = "削除";
inline constexpr char kRegisterCorrectSequence[] = "正手順登録";
inline constexpr char kRegisterWrongSequence[] = "悪手順登録";
inline constexpr char kCancel[] = "キャンセル";
inline constexpr char kWhiteToPlay[] = "白番";
inline constexpr char kBlackToPlay[] = "黒番";
inline constexpr char kDeleteSequence[] = "手順削除";
inline constexpr char kClear[] = "クリア";
inline constexpr char kOneMoveForward[] = "1手進む";    // an ASCII digit
inline constexpr char kOneMoveBack[] = "１手戻す";      // a full-width digit
inline constexpr char kOneSequenceBack[] = "１手順戻す";  // a full-width digit

// Menu.
inline constexpr char kSwitchScreenMenu[] = "画面切替";
inline constexpr char kHelpMenu[] = "ヘルプ";
inline constexpr char kOnlineHelp[] = "オンラインヘルプ";
inline constexpr char kVersionInformation[] = "バージョン情報";
inline constexpr char kExit[] = "終了";

// --- Board ---------------------------------------------------------------------------
// The text over a point that marks a continuation to choose.
inline constexpr char kCandidateMark[] = "●";

// --- Messages and boxes --------------------------------------------------------------
inline constexpr char kMovesFull[] = "これ以上は石を置けません（手で置けるのは50手までです）";
inline constexpr char kExitQuestion[] = "「Korvane」を終了していいですか？";
inline constexpr char kVersionText[] = "Korvane\r\nVersion 3.3\r\n詰碁の練習と問題作りのために";
inline constexpr char kHelpWindowTitle[] = "Korvane ヘルプ";
inline constexpr char kHideCommentary[] = "解説消去";  // the commentary button while it is shown

// Training and stepping back. The two texts after a step begin with an ASCII space.
inline constexpr char kBlackSide[] = "黒";
inline constexpr char kWhiteSide[] = "白";
inline constexpr char kNoSequencesForSide[] = "番の手順はありません。";  // after "黒" or "白"
inline constexpr char kSequenceEnded[] = "登録手順は終了です。";
inline constexpr char kGoOnAfterStep[] = " 進めてください。";
inline constexpr char kSequenceEndedAfterStep[] = " 登録手順は終了です。";
inline constexpr char kChooseACircle[] = "緑丸か赤丸の一つを選んでください。";
inline constexpr char kCannotGoBack[] = "もう戻せません。";
inline constexpr char kWentBackOneSequence[] = "１手順戻しました。";

// Editing. In the questions %1 is a number; the theme diagram's question breaks its line
// after the question mark.
inline constexpr char kRegistrationPrompt[] = "テーマ図を並べ、テーマ図リストに入力してください。";
inline constexpr char kLayOutTheDiagram[] = "テーマ図を並べてください";
inline constexpr char kRegistered[] = "登録しました。";
inline constexpr char kClickRegistrationFirst[] = "問題登録をクリックしてください。";
inline constexpr char kDeleteThemeQuestion[] = "テーマ図 %1 番を削除していいですか？\r\n後続手順も全て削除します。";
inline constexpr char kDeleteSequenceQuestion[] = "手数 %1 を含む手順と継続する全ての手順を削除していいですか？";
inline constexpr char kDeleted[] = "削除しました。";
// Solve mode. %1: "黒" or "白".
inline constexpr char kSolveModeMenu[] = "解答モード";
inline constexpr char kSolveMenu[] = "解答";
inline constexpr char kHintMenu[] = "ヒント";
inline constexpr char kReviewMenu[] = "復習";
inline constexpr char kStatisticsMenu[] = "成績";
inline constexpr char kSolveWindowTitle[] = "Korvane - 解答モード";
inline constexpr char kSolveStart[] = "解答モード：%1番です。正解と思う点に打ってください。";
inline constexpr char kSolveChooseProblem[] = "解答モード：問題を選んでください。";
inline constexpr char kNotInTree[] = "その手は登録されていません。";
inline constexpr char kIllegalMove[] = "そこには打てません。";
inline constexpr char kYourMove[] = "次の手を打ってください。";
inline constexpr char kSolved[] = "正解です。";
inline constexpr char kFailed[] = "失敗です。";
inline constexpr char kHintOne[] = "ヒント：緑丸の点が正解の一つです。";
inline constexpr char kHintAll[] = "ヒント：緑丸の点がすべて正解です。";
inline constexpr char kNothingToReview[] = "復習する問題がありません。";
inline constexpr char kStatisticsTitle[] = "成績（中項目ごと）";

// Author checks.
inline constexpr char kCheckMenu[] = "問題の点検";
inline constexpr char kEditMenu[] = "編集";
inline constexpr char kNoFindings[] = "問題は見つかりませんでした。";
inline constexpr char kFindingsCount[] = "%1 題を点検し, %2 件の問題が見つかりました。";
inline constexpr char kStoreDespiteFindings[] = "この手順には次の問題があります。\r\n%1\r\n登録していいですか？";

// A row of the theme list that cannot be posted as typed.
inline constexpr char kThemeNumberMissing[] = "項番を入力してください。";
inline constexpr char kThemeNumberNotPositive[] = "項番は 1 以上の数にしてください。";
inline constexpr char kThemeTitleMissing[] = "テーマ図の題を入力してください。";
// A sequence stored with no move laid, or with no problem laid out to attach it to.
inline constexpr char kNoMovesToRegister[] = "登録する手を盤上に置いてください。";
inline constexpr char kNoProblemToRegisterTo[] = "手順を登録する問題を表示してください。";

// Errors nobody handles; they reach the default error box.
inline constexpr char kPictureUnreadable[] = "画像ファイルを読み込めません: %1";
inline constexpr char kHelpUnreadable[] = "ヘルプファイルを開けません: %1";
inline constexpr char kSoundMissing[] = "サウンドファイルが見つかりません: %1";
// A node with more continuations than the candidate list holds (%1: the node).
inline constexpr char kTooManyContinuations[] = "局面 %1 の続きが 10 通りを超えています. 11 通り目からは示せません";

}  // namespace korvane::texts
