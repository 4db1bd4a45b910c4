#!/usr/bin/env bash
# The help opened by the window's help command: present beside the built program, valid UTF-8,
# and describing every mode and every command the window offers.
#   help_test.sh <path of help.htm beside the program>
set -euo pipefail
help=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$help" ] || fail "$help is missing"
iconv -f UTF-8 -t UTF-8 "$help" >/dev/null || fail "help.htm is not valid UTF-8"
grep -qi '<meta charset="UTF-8">' "$help" || fail "help.htm does not declare its encoding"

missing=()
while IFS= read -r caption; do
  [ -z "$caption" ] && continue
  grep -qF -- "$caption" "$help" || missing+=("$caption")
done <<'CAPTIONS'
ファイル名一致
ファイルサイズ一致
ファイル内容一致
ファイル作成日一致
ファイル拡張子一致
ファイル名指定
ファイル作成日指定
類似画像
ほぼ同じ
よく似ている
似ている
類似画像番号
距離
画像サイズ
最も大きい画像を残す
プレビュー
画像として読めないファイル
ファイル名重複番号
ファイル内容重複番号
全体
ファイル作成日時
ファイル拡張子
追加表示項目
検索開始
検索中止
追加
停止
全ての選択を解除
選択の反転
選択されたアイテムのクリア
リストのクリア
全てのチェックを解除
チェックの反転
1つを残してチェック
一覧の先頭を残す
作成日時が最も古いファイルを残す
作成日時が最も新しいファイルを残す
パスが最も短いファイルを残す
選択したファイルのフォルダ内をチェック
チェックされたアイテムのクリア
検索結果リストのクリア
チェックされたアイテムのコピー
チェックされたアイテムをごみ箱へ移動
チェックされたアイテムの削除
選択されたファイルを開く
選択されたファイルのプロパティを表示
その他の操作
検索結果をファイルに保存
選択したファイルのフォルダを保護
すべての保護を解除
チェックされたアイテムをハードリンクに置き換える
チェックされたアイテムを共有コピーにする
チェックされたアイテムをシンボリックリンクに置き換える
チェックされたアイテムをフォルダへ移動
空になったフォルダを削除しますか？
次のファイルは、同じ内容のファイルがほかに残りません。チェックを外して、ほかのファイルだけを処理しますか？
個のファイルは所有者・アクセス権・拡張属性が変わります
保護されたフォルダ内のファイルです
キャッシュを使う
キャッシュを消去
前回の検索の結果を使いました
このファイルシステムは共有コピーに対応していません
チェック:
アプリケーションで開く
エクスプローラの起動
バージョン情報
終了
ドラッグ＆ドロップ
保存した検索結果を開く
無視リスト
このグループを今後表示しない
ファイルの場所を開く
絞り込み
ハードリンクを別のファイルとして表示する
共有済みのグループを表示しない
共有済み
表示:
無視:
削除
すべて削除
設定
除外
サイズと種類
結果
隠しフォルダ（. で始まるフォルダ）も検索する
異なるフォルダ間の重複のみ
保護されたファイルを含むグループのみ
検索対象リストを新しい条件で作り直しますか？
条件により
CAPTIONS
[ ${#missing[@]} -eq 0 ] || fail "help.htm does not mention: ${missing[*]}"
# Both ways of removing files ask first; the help says so with the questions the program asks.
for question in "ごみ箱に移動しますか？" "完全に削除しますか？"; do
  grep -qF -- "$question" "$help" || fail "help.htm does not tell of the question \"$question\""
done
echo PASS
